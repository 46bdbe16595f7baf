/*
 * Tests ProtectedProbe and ProtectedReader over three kinds of file: plain media, version 1 files
 * built with ContainerCodec, and sealed files built with SealedWriter. The probe classifies bytes
 * by the signature and the 4-byte version that follows it. The reader opens a ByteSource with
 * whatever keys it is given and then serves media ranges at any offset. Helpers build each kind in
 * memory from the same seeded media, so every reader's output can be compared byte for byte. A
 * LittleEndian test pins the number bytes that both header kinds write.
 */
#include "container/ProtectedReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "container/ContainerCodec.h"
#include "container/ContainerHeader.h"
#include "container/LittleEndian.h"
#include "container/ProtectedProbe.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SealedWriter.h"
#include "container/SecretBytes.h"
#include "container/tests/MemoryByteSource.h"

namespace clip::container {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Media(std::size_t n) {
  std::mt19937 generator(5);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// The plain text is a fresh body key followed by the media, encoded as one first chunk. The output
// buffer is 40 bytes longer than the plain text and is then cut to the length EncodeFirstChunk
// returns.
Bytes Version1(const Bytes& media) {
  ContainerCodec codec;
  const std::uint8_t* key = codec.MakeBodyKey();
  Bytes plain(key, key + ContainerCodec::kBodyKeySize);
  plain.insert(plain.end(), media.begin(), media.end());
  Bytes file(plain.size() + 40);
  file.resize(codec.EncodeFirstChunk(plain.data(), static_cast<std::uint32_t>(plain.size()),
                                     file.data(), static_cast<std::uint32_t>(file.size())));
  return file;
}

Bytes Sealed(const Bytes& media) {
  SealedWriter writer;
  // kMinWriteLogN is the lowest work factor the writer accepts, which keeps the scrypt step of
  // each unlock in these tests cheap.
  EXPECT_EQ(writer.Begin(SecretBytes("pw"), media.size(), SealedHeader::kMinWriteLogN),
            SealedResult::kOk);
  Bytes file(writer.header_bytes(), writer.header_bytes() + SealedHeader::kSize);
  Bytes sealed(SealedWriter::SealedSize(static_cast<std::uint32_t>(media.size())));
  std::uint32_t placed = 0;
  EXPECT_TRUE(writer.SealChunks(0, media.data(), static_cast<std::uint32_t>(media.size()),
                                sealed.data(), &placed));
  file.insert(file.end(), sealed.begin(), sealed.begin() + placed);
  return file;
}

Bytes WithVersion(std::uint32_t version) {
  Bytes bytes(ContainerHeader::kSize, 0);
  // A header only: written with 8, then its version field right after the signature overwritten as
  // 4 little-endian bytes, so any version, known or not, can be probed.
  ContainerHeader::Write(bytes.data(), 8);
  LittleEndian::Write(bytes.data() + ContainerHeader::kSignatureSize, version, 4);
  return bytes;
}

// Media read back in pieces of every awkward size, each at its own offset.
Bytes ReadInPieces(ProtectedReader& reader) {
  Bytes out(static_cast<std::size_t>(reader.media_size()));
  std::mt19937 generator(9);
  for (std::size_t at = 0; at < out.size();) {
    // Each piece is 1 to 2*kChunkSize bytes, clipped to what remains, so pieces start and end
    // inside chunks and cross chunk edges.
    const auto want = static_cast<std::uint32_t>(
        std::min<std::size_t>(out.size() - at, 1 + generator() % (2 * SealedHeader::kChunkSize)));
    std::uint32_t got = 0;
    EXPECT_EQ(reader.Read(out.data() + at, want, at, &got), kStatusOk);
    EXPECT_EQ(got, want);
    // A read that delivers nothing would not advance at, so the loop stops instead of spinning
    // forever.
    if (got == 0) break;
    at += got;
  }
  return out;
}

TEST(ProtectedProbe, TellsEachKindFromSignatureAndVersion) {
  const Bytes flv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes wrong_signature = WithVersion(1);
  wrong_signature[7] ^= 1;
  Bytes cut = WithVersion(1);
  // 23 bytes, which the case below names as ending before the version's last byte.
  cut.resize(23);
  struct Case {
    const char* what;
    Bytes bytes;
    ProtectedKind kind;
    std::uint32_t version;
    KeyNeed needs;
  };
  const Case cases[] = {
      {"empty", {}, ProtectedKind::kPlain, 0, KeyNeed::kNothing},
      {"plain FLV", flv, ProtectedKind::kPlain, 0, KeyNeed::kNothing},
      {"cut before the version's last byte", cut, ProtectedKind::kPlain, 0, KeyNeed::kNothing},
      {"one signature bit off", wrong_signature, ProtectedKind::kPlain, 0, KeyNeed::kNothing},
      {"version 1", WithVersion(1), ProtectedKind::kVersion1, 1, KeyNeed::kNothing},
      {"version 2", WithVersion(2), ProtectedKind::kSealed, 2, KeyNeed::kPassword},
      {"version 3", WithVersion(3), ProtectedKind::kLicensed, 3, KeyNeed::kLicense},
      {"version 4", WithVersion(4), ProtectedKind::kUnknownVersion, 4, KeyNeed::kNothing},
      {"version 2^32 - 1", WithVersion(0xFFFFFFFFu), ProtectedKind::kUnknownVersion, 0xFFFFFFFFu,
       KeyNeed::kNothing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is probed both from the raw buffer and through a ByteSource, and the two must
    // agree on the kind.
    const ProtectedProbe probe = ProtectedProbe::Of(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(probe.kind, c.kind);
    EXPECT_EQ(probe.version, c.version);
    EXPECT_EQ(probe.needs, c.needs);
    MemoryByteSource source(c.bytes);
    EXPECT_EQ(ProtectedProbe::Of(source).kind, c.kind);
  }
}

// Both headers write their numbers through one helper; the bytes are fixed by the format.
TEST(LittleEndian, BothHeadersAgreeOnTheBytesOfTheirNumbers) {
  Bytes v1(ContainerHeader::kSize);
  ContainerHeader::Write(v1.data(), 0x0102030405060708ull);
  // From byte 20 on: version 1 in four bytes, then the written value with its least significant
  // byte first.
  EXPECT_EQ(Bytes(v1.begin() + 20, v1.end()), (Bytes{1, 0, 0, 0, 8, 7, 6, 5, 4, 3, 2, 1}));

  SealedHeader header;
  header.media_size = 0x1122334455ull;
  Bytes v2(SealedHeader::kSize);
  header.Write(v2.data());
  EXPECT_EQ(Bytes(v2.begin() + 20, v2.begin() + 40),
            (Bytes{2, 0, 0, 0, 176, 0, 0, 0, 0, 0, 1, 0, 0x55, 0x44, 0x33, 0x22, 0x11, 0, 0, 0}));
  // Version 1's reader sees the version of the other kind, and so refuses it.
  EXPECT_EQ(ContainerHeader::Read(v2.data()).version, 2u);
  // The sealed header keeps the media size at byte 32 as 8 little-endian bytes, which is where
  // 0x55 leads in the table above.
  EXPECT_EQ(LittleEndian::Read(v2.data() + 32, 8), header.media_size);
}

TEST(ProtectedReader, ReadsTheMediaOfEveryKindOverAnyByteSource) {
  // Three full chunks and a 1000-byte partial one, so the last chunk is short.
  const Bytes media = Media(3 * SealedHeader::kChunkSize + 1000);
  MemoryByteSource sealed(Sealed(media));
  auto key = std::make_shared<SealedKey>();
  // The sealed file is unlocked once with its password, and the shared key is wrapped in a
  // KeySource. Plain and version 1 files get an empty one.
  ASSERT_EQ(SealedKey::Unlock(sealed, SecretBytes("pw"), key.get()), SealedResult::kOk);
  const KeySource unlocked{std::shared_ptr<const SealedKey>(key)};
  struct Case {
    const char* what;
    ByteSource* source;
    KeySource keys;
    ProtectedKind kind;
  };
  MemoryByteSource plain(media);
  MemoryByteSource version1(Version1(media));
  for (const Case& c : {Case{"plain", &plain, {}, ProtectedKind::kPlain},
                        Case{"version 1", &version1, {}, ProtectedKind::kVersion1},
                        Case{"sealed", &sealed, unlocked, ProtectedKind::kSealed}}) {
    SCOPED_TRACE(c.what);
    ProtectedReader reader;
    ASSERT_EQ(reader.Open(*c.source, c.keys), SealedResult::kOk);
    EXPECT_EQ(reader.probe().kind, c.kind);
    EXPECT_EQ(reader.media_size(), media.size());
    EXPECT_EQ(ReadInPieces(reader), media);
  }
}

TEST(ProtectedReader, RefusesWhatItCannotOpen) {
  const Bytes media = Media(5000);
  ProtectedReader reader;

  MemoryByteSource no_key(Sealed(media));
  EXPECT_EQ(reader.Open(no_key, {}), SealedResult::kNoPassword);
  EXPECT_FALSE(reader.is_open());
  std::uint8_t byte = 0;
  // got starts at 7 so the test can see Read clear it: a reader whose Open failed delivers nothing
  // and reports kStatusFail.
  std::uint32_t got = 7;
  EXPECT_EQ(reader.Read(&byte, 1, 0, &got), kStatusFail);
  EXPECT_EQ(got, 0u);

  Bytes damaged = Version1(media);
  damaged[ContainerHeader::kSize + 136 - 9] ^= 0xFF;  // breaks the head's padding
  MemoryByteSource damaged_head(damaged);
  // The same reader is reused after a failed Open, and the broken head is reported as damage
  // rather than read.
  EXPECT_EQ(reader.Open(damaged_head, {}), SealedResult::kHeaderDamaged);

  // Another sealed file's key opens nothing here.
  MemoryByteSource other(Sealed(media));
  auto other_key = std::make_shared<SealedKey>();
  ASSERT_EQ(SealedKey::Unlock(other, SecretBytes("pw"), other_key.get()), SealedResult::kOk);
  // other_key was derived from a different file with the same password and media, so the reader
  // answers as if no key had been given.
  EXPECT_EQ(reader.Open(no_key, std::shared_ptr<const SealedKey>(other_key)),
            SealedResult::kNoPassword);
}

}  // namespace
}  // namespace clip::container
