/*
 * Tests ContainerCodec on the protected file layout. The file is a 32-byte header, then a head
 * encrypted in padded 8-byte blocks that holds the 32-byte body key and up to 96 media bytes, then
 * the remaining media XOR-scrambled with the BodyKeystream of that key. Seal and Unseal drive the
 * codec chunk by chunk, the way a writer and a whole-file reader would. RandomAccessReader decodes
 * the head once and then descrambles any range by file offset. The tests pin sizes and header
 * bytes, round-trip every size and chunk split, check body key generation, and check each failure
 * return.
 */
#include "container/ContainerCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container/BodyKeystream.h"
#include "container/ContainerHeader.h"
#include "container/TickCount.h"

namespace clip::container {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Seeded, so a given size and seed produce the same media on every run.
Bytes Media(std::size_t n, std::uint32_t seed = 7) {
  std::mt19937 generator(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Narrows sizes for the codec's 32-bit length arguments; every size used here is far below 2^32.
std::uint32_t U32(std::size_t n) {
  return static_cast<std::uint32_t>(n);
}

// Writes a protected file the way the encryption job does: a first chunk of the body
// key and first_media media bytes, then later chunks of later_chunk media bytes.
Bytes Seal(const Bytes& media, std::size_t first_media = 4096, std::size_t later_chunk = 4096) {
  if (media.empty()) return {};  // an empty source gives an empty file
  ContainerCodec codec;
  // MakeBodyKey stores a fresh key in the codec; it becomes the first 32 bytes of the plain stream
  // and is the key that ScrambleChunk later uses.
  const std::uint8_t* key = codec.MakeBodyKey();
  const std::size_t first = std::min(first_media, media.size());
  Bytes chunk(key, key + ContainerCodec::kBodyKeySize);
  chunk.insert(chunk.end(), media.begin(), media.begin() + static_cast<std::ptrdiff_t>(first));
  // The first chunk grows by exactly 40 bytes: 32 for the header and at most 8 for padding the
  // head, while input past the head is copied one for one (see EncodeFirstChunkCapacity).
  Bytes file(chunk.size() + 40);
  const std::uint32_t written =
      codec.EncodeFirstChunk(chunk.data(), U32(chunk.size()), file.data(), U32(file.size()));
  EXPECT_NE(written, 0u);
  file.resize(written);
  for (std::size_t m0 = first; m0 < media.size(); m0 += later_chunk) {
    const std::size_t len = std::min(later_chunk, media.size() - m0);
    Bytes piece(media.begin() + static_cast<std::ptrdiff_t>(m0),
                media.begin() + static_cast<std::ptrdiff_t>(m0 + len));
    // 32 + m0 is the piece's position in the plain stream of key plus media; ScrambleChunk refuses
    // positions below 128, so first_media must be at least 96 whenever later chunks follow.
    EXPECT_EQ(codec.ScrambleChunk(piece.data(), U32(len), 32 + m0), piece.data());
    file.insert(file.end(), piece.begin(), piece.end());
  }
  return file;
}

// Turns a whole protected file back into media, the way the decrypt command does.
Bytes Unseal(const Bytes& file, std::size_t first_chunk = 4096, std::size_t later_chunk = 4096) {
  ContainerCodec codec;
  const std::size_t first = std::min(first_chunk, file.size());
  Bytes chunk(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(first));
  Bytes media(chunk.size());
  // With the last argument false, DecodeHead also descrambles any body bytes that follow the head
  // inside this chunk, so got can be larger than 96.
  const std::uint32_t got =
      codec.DecodeHead(chunk.data(), U32(chunk.size()), media.data(), U32(media.size()), false);
  EXPECT_NE(got, 0u);
  media.resize(got);
  for (std::size_t f = first; f < file.size(); f += later_chunk) {
    const std::size_t len = std::min(later_chunk, file.size() - f);
    Bytes piece(file.begin() + static_cast<std::ptrdiff_t>(f),
                file.begin() + static_cast<std::ptrdiff_t>(f + len));
    // Later pieces are addressed by file offset, not by media position.
    EXPECT_EQ(codec.DescrambleAtFileOffset(piece.data(), U32(len), f), piece.data());
    media.insert(media.end(), piece.begin(), piece.end());
  }
  return media;
}

// The player's reader: decodes the head from the first 256 bytes, then fetches media
// byte ranges at file offsets.
struct RandomAccessReader {
  ContainerCodec codec;
  Bytes head;
  const Bytes& file;

  // Always passes a 256-byte buffer, zero-filled past the end of a short file, with the last
  // argument true; head keeps only the media bytes DecodeHead returns, at most 96.
  explicit RandomAccessReader(const Bytes& protected_file) : file(protected_file) {
    Bytes start(256, 0);
    std::copy_n(file.begin(), std::min<std::size_t>(256, file.size()), start.begin());
    head.resize(256);
    head.resize(codec.DecodeHead(start.data(), 256, head.data(), 256, true));
  }
  std::size_t MediaSize() const {
    // offset_delta is body_start minus the media bytes held in the head; for 1000 media bytes that
    // is 168 - 96 = 72, and 1072 - 72 = 1000.
    return file.size() - static_cast<std::size_t>(codec.offset_delta());
  }
  Bytes Read(std::size_t m, std::size_t len) {
    Bytes out;
    for (; len > 0 && m < head.size(); --len) out.push_back(head[m++]);
    if (len == 0) return out;
    // Past the head, media maps one to one onto the file; for example m = 100 with delta 72 reads
    // from file offset 172.
    const std::size_t f = m + static_cast<std::size_t>(codec.offset_delta());
    Bytes piece(file.begin() + static_cast<std::ptrdiff_t>(f),
                file.begin() + static_cast<std::ptrdiff_t>(f + len));
    EXPECT_EQ(codec.DescrambleAtFileOffset(piece.data(), U32(len), f), piece.data());
    out.insert(out.end(), piece.begin(), piece.end());
    return out;
  }
};

TEST(ContainerCodec, WorkedSizes) {
  struct Row {
    std::size_t media, head_length, body_start, offset_delta, file_size;
  };
  // Worked example: 1 media byte gives 33 plain head bytes, padded to 40, so body_start = 32 + 40
  // = 72 and delta = 72 - 1 = 71. 96 bytes give 128, padded to 136 with a whole extra block, so
  // body_start is 168. 1000 bytes add 904 body bytes, for 1072.
  const Row rows[] = {{1, 40, 72, 71, 72},     {8, 48, 80, 72, 80},     {95, 128, 160, 65, 160},
                      {96, 136, 168, 72, 168}, {97, 136, 168, 72, 169}, {1000, 136, 168, 72, 1072}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.media);
    const Bytes media = Media(row.media);
    Bytes file = Seal(media);
    ASSERT_EQ(file.size(), row.file_size);
    std::uint64_t head_length = 0;
    ASSERT_TRUE(ContainerCodec::ParseHeader(file.data(), &head_length));
    EXPECT_EQ(head_length, row.head_length);

    RandomAccessReader reader(file);
    EXPECT_EQ(reader.head.size(), std::min<std::size_t>(row.media, 96));
    EXPECT_EQ(static_cast<std::size_t>(reader.codec.body_start()), row.body_start);
    EXPECT_EQ(static_cast<std::size_t>(reader.codec.offset_delta()), row.offset_delta);
    EXPECT_EQ(reader.MediaSize(), row.media);
  }
  EXPECT_TRUE(Seal(Bytes{}).empty());
}

TEST(ContainerCodec, HeaderBytesAndFirstBodyByte) {
  const Bytes media = Media(97);
  ContainerCodec codec;
  const std::uint8_t* key = codec.MakeBodyKey();
  Bytes chunk(key, key + 32);
  chunk.insert(chunk.end(), media.begin(), media.end());
  Bytes file(chunk.size() + 40);
  ASSERT_EQ(codec.EncodeFirstChunk(chunk.data(), U32(chunk.size()), file.data(), U32(file.size())),
            169u);

  // Bytes 20..23 hold version 1 and bytes 24..31 hold the head length 136, both little-endian.
  const std::uint8_t expected_header[32] = {
      0x12, 0x16, 0x18, 0x16, 0x80, 0x83, 0x88, 0x99, 'K', 'o', 'v', 'a', 'n', 'E', 'n', 'C',
      'r',  'y',  'p',  't',  1,    0,    0,    0,    136, 0,   0,   0,   0,   0,   0,   0};
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 32), Bytes(expected_header, expected_header + 32));
  BodyKeystream keystream;
  keystream.Prepare(codec.body_key(), 32);
  // file[168] is the first body byte, media[96]; it sits at plain-stream position 128 and takes
  // keystream byte 0.
  EXPECT_EQ(file[168], media[96] ^ keystream.ByteAt(0));
  // The input's bytes after the head are left scrambled.
  EXPECT_EQ(chunk[128], file[168]);
}

TEST(ContainerCodec, BodyKeyUsesTheAlphabet) {
  // The alphabet contains '*' twice, so it has 79 distinct characters.
  const std::string alphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-@#$_.%!^~*&*()+= ";
  ContainerCodec codec;
  std::uint32_t length = 0;
  const std::uint8_t* key = codec.MakeBodyKey(&length);
  ASSERT_EQ(length, 32u);
  ASSERT_EQ(key, codec.body_key());
  for (std::uint32_t i = 0; i < length; ++i) {
    EXPECT_NE(alphabet.find(static_cast<char>(key[i])), std::string::npos) << i;
  }
}

// Whoever knows roughly when a file was sealed must not be able to try the keys a
// generator seeded with the tick count would have given around that time.
TEST(ContainerCodec, BodyKeyIsNotTheTickSeededSequence) {
  const std::string alphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-@#$_.%!^~*&*()+= ";
  const std::uint32_t before = TickCountMs();
  ContainerCodec codec;
  const std::uint8_t* made = codec.MakeBodyKey();
  ASSERT_NE(made, nullptr);
  const std::string key(made, made + ContainerCodec::kBodyKeySize);
  const std::uint32_t after = TickCountMs();
  // Tries every seed within 5000 ms on either side of the call; unsigned arithmetic and the !=
  // test keep the loop working if the tick count wraps past 2^32.
  for (std::uint32_t seed = before - 5000; seed != after + 5000; ++seed) {
    std::srand(seed);
    std::string guess;
    for (std::uint32_t i = 0; i < ContainerCodec::kBodyKeySize; ++i) {
      // Replays the key that srand and rand would give for this seed: one character per rand()
      // call, taken modulo the alphabet size.
      guess.push_back(alphabet[static_cast<unsigned>(std::rand()) % alphabet.size()]);
    }
    ASSERT_NE(guess, key) << "seed " << seed;
  }
}

TEST(ContainerCodec, BodyKeysUseEveryAlphabetEntryAndNeverRepeat) {
  const std::string alphabet =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-@#$_.%!^~*&*()+= ";
  std::set<std::string> keys;
  std::set<char> used;
  for (int i = 0; i < 200; ++i) {
    ContainerCodec codec;
    const std::uint8_t* key = codec.MakeBodyKey();
    ASSERT_NE(key, nullptr);
    keys.emplace(key, key + ContainerCodec::kBodyKeySize);
    used.insert(key, key + ContainerCodec::kBodyKeySize);
  }
  // 200 keys supply 6400 characters; all keys must be distinct and every distinct alphabet
  // character must appear.
  EXPECT_EQ(keys.size(), 200u);
  EXPECT_EQ(used, std::set<char>(alphabet.begin(), alphabet.end()));
}

TEST(ContainerCodec, RoundTripsAtEverySizeThroughBothReaders) {
  for (std::size_t n = 0; n <= 300; ++n) {
    SCOPED_TRACE(n);
    const Bytes media = Media(n, static_cast<std::uint32_t>(n));
    // First chunk at the minimum (96 media bytes), later chunks of 7 bytes.
    const Bytes file = Seal(media, 96, 7);
    // Seal gives an empty file for no media, which neither reader takes.
    if (n == 0) continue;
    // The reader splits the file differently from the writer: a 168-byte first chunk, which is the
    // header plus a full head, then 5-byte pieces. The result must not depend on where chunks end.
    ASSERT_EQ(Unseal(file, 168, 5), media);
    RandomAccessReader reader(file);
    ASSERT_EQ(reader.MediaSize(), n);
    ASSERT_EQ(reader.Read(0, n), media);
  }
}

TEST(ContainerCodec, ChunkBoundariesDoNotChangeTheFile) {
  const Bytes media = Media(2000);
  const struct {
    std::size_t first_media, later_chunk;
  } splits[] = {{96, 1}, {96, 1904}, {97, 3}, {100, 64}, {1000, 999}, {2000, 1}};
  for (const auto& split : splits) {
    SCOPED_TRACE(split.first_media);
    const Bytes file = Seal(media, split.first_media, split.later_chunk);
    // 2000 media bytes give 32 + 136 + 1904 = 2072 bytes whatever the split.
    ASSERT_EQ(file.size(), 2072u);
    EXPECT_EQ(Unseal(file), media);
    EXPECT_EQ(Unseal(file, 168, 1), media);
    // A 169-byte first chunk ends one byte into the body, so DecodeHead must descramble that byte
    // itself.
    EXPECT_EQ(Unseal(file, 169, 333), media);
  }
}

TEST(ContainerCodec, DecodingPiecesInAnyOrderEqualsWhole) {
  const Bytes media = Media(10000);
  const Bytes file = Seal(media);
  RandomAccessReader reader(file);
  std::mt19937 generator(11);
  std::vector<std::size_t> starts(200);
  for (auto& s : starts) s = generator() % media.size();
  for (const auto start : starts) {
    // Ranges can straddle the head/body boundary at media byte 96 and are read in random order
    // through one codec, so no read may depend on an earlier one.
    const std::size_t len = std::min<std::size_t>(1 + generator() % 3000, media.size() - start);
    ASSERT_EQ(reader.Read(start, len),
              Bytes(media.begin() + static_cast<std::ptrdiff_t>(start),
                    media.begin() + static_cast<std::ptrdiff_t>(start + len)))
        << start << "+" << len;
  }
}

TEST(ContainerCodec, DecodeHeadInPlace) {
  const Bytes media = Media(500);
  Bytes buffer = Seal(media);
  ContainerCodec codec;
  // Source and destination are the same buffer.
  const std::uint32_t got =
      codec.DecodeHead(buffer.data(), U32(buffer.size()), buffer.data(), U32(buffer.size()), false);
  ASSERT_EQ(got, 500u);
  buffer.resize(got);
  EXPECT_EQ(buffer, media);
}

TEST(ContainerCodec, EncodeFirstChunkCapacity) {
  for (const std::uint32_t len : {33u, 40u, 100u, 127u, 128u, 136u}) {
    SCOPED_TRACE(len);
    Bytes src = Media(len);
    ContainerCodec codec;
    // For these lengths the output is 32 header bytes plus the input padded to the next multiple
    // of 8, with at least one padding byte; 128 needs 32 + 136 = 168, and one byte less capacity
    // returns 0.
    Bytes dst(len - len % 8 + 40);
    EXPECT_EQ(codec.EncodeFirstChunk(src.data(), len, dst.data(), U32(dst.size() - 1)), 0u);
    EXPECT_EQ(codec.EncodeFirstChunk(src.data(), len, dst.data(), U32(dst.size())), dst.size());
  }
  // Past the head, every byte of the input needs its own byte of output. The output
  // buffer is exactly as large as the capacity given, so an overrun would be caught.
  for (const std::uint32_t len : {129u, 135u, 1001u}) {
    SCOPED_TRACE(len);
    Bytes src = Media(len);
    ContainerCodec codec;
    // Sized by the padding rule alone: for 129 that is 168, one short of the 169 needed.
    Bytes short_dst(len - len % 8 + 40);
    EXPECT_EQ(codec.EncodeFirstChunk(src.data(), len, short_dst.data(), U32(short_dst.size())), 0u);
    Bytes dst(len + 40);
    EXPECT_EQ(codec.EncodeFirstChunk(src.data(), len, dst.data(), U32(dst.size())), len + 40);
  }
  ContainerCodec codec;
  Bytes dst(100);
  // A null input or a zero length returns 0.
  EXPECT_EQ(codec.EncodeFirstChunk(nullptr, 40, dst.data(), 100), 0u);
  EXPECT_EQ(codec.EncodeFirstChunk(dst.data(), 0, dst.data(), 100), 0u);
}

TEST(ContainerCodec, ScrambleChunkStartsAtPlainStreamOffset128) {
  ContainerCodec codec;
  codec.MakeBodyKey();
  const Bytes original = Media(50);
  Bytes data = original;
  EXPECT_EQ(codec.ScrambleChunk(data.data(), 50, 0), nullptr);
  EXPECT_EQ(codec.ScrambleChunk(data.data(), 50, 127), nullptr);
  EXPECT_EQ(codec.ScrambleChunk(data.data(), 0, 200), nullptr);
  EXPECT_EQ(codec.ScrambleChunk(nullptr, 50, 200), nullptr);
  EXPECT_EQ(data, original);

  // Position 128 is the first byte after the head, and it takes the body key's stream from
  // position 0.
  EXPECT_EQ(codec.ScrambleChunk(data.data(), 50, 128), data.data());
  BodyKeystream keystream;
  Bytes expected = original;
  keystream.ApplyFromZero(expected.data(), 50, codec.body_key(), 32);
  EXPECT_EQ(data, expected);
}

TEST(ContainerCodec, DescrambleRefusesOffsetsBeforeTheBody) {
  const Bytes file = Seal(Media(400));
  RandomAccessReader reader(file);
  ASSERT_EQ(reader.codec.body_start(), 168);
  Bytes data = {1, 2, 3};
  // Offsets before body_start (168 here) and a zero length return nullptr without touching data.
  EXPECT_EQ(reader.codec.DescrambleAtFileOffset(data.data(), 3, 0), nullptr);
  EXPECT_EQ(reader.codec.DescrambleAtFileOffset(data.data(), 3, 167), nullptr);
  EXPECT_EQ(reader.codec.DescrambleAtFileOffset(data.data(), 0, 200), nullptr);
  EXPECT_EQ(data, (Bytes{1, 2, 3}));
  EXPECT_EQ(reader.codec.DescrambleAtFileOffset(data.data(), 3, 168), data.data());
}

TEST(ContainerCodec, HeaderRecognition) {
  Bytes header(32);
  ContainerHeader::Write(header.data(), 136);
  // Recognition needs only the first 24 bytes; the head length stored after them is not read.
  EXPECT_TRUE(ContainerCodec::IsContainerHeader(header.data(), 24));
  EXPECT_FALSE(ContainerCodec::IsContainerHeader(header.data(), 23));
  EXPECT_FALSE(ContainerCodec::IsContainerHeader(nullptr, 32));
  std::uint64_t head_length = 0;
  EXPECT_TRUE(ContainerCodec::ParseHeader(header.data(), &head_length));
  EXPECT_EQ(head_length, 136u);

  // The head length is read back as a full 64-bit value.
  ContainerHeader::Write(header.data(), 0x1122334455667788ull);
  EXPECT_TRUE(ContainerCodec::ParseHeader(header.data(), &head_length));
  EXPECT_EQ(head_length, 0x1122334455667788ull);
  EXPECT_EQ(ContainerHeader::Read(header.data()).version, 1u);

  // Flips the first and last byte of each field in the first 24 bytes; either check must then
  // fail.
  for (const std::size_t broken_at : {0u, 7u, 8u, 19u, 20u, 23u}) {
    Bytes broken = header;
    broken[broken_at] ^= 0x40;
    EXPECT_FALSE(ContainerCodec::IsContainerHeader(broken.data(), 32)) << broken_at;
    EXPECT_FALSE(ContainerCodec::ParseHeader(broken.data(), &head_length)) << broken_at;
  }
}

TEST(ContainerCodec, DecodeHeadFailures) {
  const Bytes good = Seal(Media(300));
  Bytes wrong_version = good;
  wrong_version[20] = 2;
  Bytes bad_signature = good;
  bad_signature[10] = 'x';
  // Head byte 120 lies in the second-to-last of 17 blocks; flipping it flips the same bit in the
  // last block's plaintext, which is all padding, so the padding check fails.
  Bytes broken_head = good;
  broken_head[32 + 120] ^= 0x01;  // lands in the padding of the last block
  struct Case {
    const char* name;
    Bytes input;
    std::size_t length, capacity;
    bool header_valid;
  };
  // header_valid is true only in the cases where the header passed and the head then could not be
  // decrypted.
  const Case cases[] = {
      {"empty", Bytes(1), 0, 300, false},
      {"header only", good, 32, 300, false},
      {"bad signature", bad_signature, good.size(), good.size(), false},
      {"wrong version", wrong_version, good.size(), good.size(), false},
      {"capacity below input", good, good.size(), good.size() - 1, false},
      {"head does not decrypt", broken_head, good.size(), good.size(), true},
      {"head cut short", good, 100, 100, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes input = c.input;
    Bytes out(std::max<std::size_t>(c.capacity, 1));
    ContainerCodec codec;
    EXPECT_EQ(codec.DecodeHead(input.data(), U32(c.length), out.data(), U32(c.capacity), false),
              0u);
    EXPECT_EQ(codec.header_valid(), c.header_valid);
  }
  ContainerCodec codec;
  Bytes input = good;
  Bytes out(good.size());
  EXPECT_EQ(codec.DecodeHead(nullptr, 300, out.data(), 300, false), 0u);
  EXPECT_EQ(codec.DecodeHead(input.data(), U32(input.size()), nullptr, 400, false), 0u);
}

TEST(ContainerCodec, OversizedOrUnknownHeadLengthMeansAllBytesSupplied) {
  const Bytes media = Media(50);
  const Bytes file = Seal(media);  // 32 + 88 bytes, no body
  // Each stated length is more than the 88 head bytes present, so DecodeHead treats every byte
  // after the header as head, and body_start becomes the file end, 120.
  for (const std::uint64_t stated : {0xFFFFFFFFull, 89ull, 1ull << 40}) {
    SCOPED_TRACE(stated);
    Bytes input = file;
    ContainerHeader::Write(input.data(), stated);
    Bytes out(input.size());
    ContainerCodec codec;
    const std::uint32_t got =
        codec.DecodeHead(input.data(), U32(input.size()), out.data(), U32(out.size()), false);
    ASSERT_EQ(got, 50u);
    out.resize(got);
    EXPECT_EQ(out, media);
    EXPECT_EQ(codec.body_start(), 120);
  }
  // With a body after the head, "all bytes" no longer decrypts.
  Bytes with_body = Seal(Media(150));
  ContainerHeader::Write(with_body.data(), 0xFFFFFFFFull);
  Bytes out(with_body.size());
  ContainerCodec codec;
  EXPECT_EQ(
      codec.DecodeHead(with_body.data(), U32(with_body.size()), out.data(), U32(out.size()), false),
      0u);
  EXPECT_TRUE(codec.header_valid());
}

// Made one right after the other, within the same tick count as a rule.
TEST(ContainerCodec, FilesMadeOfTheSameMediaDifferButDecodeAlike) {
  const Bytes media = Media(1000);
  // Each Seal makes its own body key, so both the head bytes and the body bytes differ.
  const Bytes first = Seal(media);
  const Bytes second = Seal(media);
  ASSERT_EQ(first.size(), second.size());
  EXPECT_NE(Bytes(first.begin() + 32, first.begin() + 168),
            Bytes(second.begin() + 32, second.begin() + 168));
  EXPECT_NE(Bytes(first.begin() + 168, first.end()), Bytes(second.begin() + 168, second.end()));
  EXPECT_EQ(Unseal(first), media);
  EXPECT_EQ(Unseal(second), media);
}

}  // namespace

}  // namespace clip::container
