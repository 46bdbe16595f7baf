/*
 * Tests SealedWriter and SealedReader together on real files in a temporary directory. Seal writes
 * the header and every chunk to memory, and TempFiles puts those bytes on disk. OpenAndRead opens
 * the file through BinaryFile with a password, reads all the media in one call and records each
 * stage's result. Other tests unlock a SealedKey once and Attach it to readers, parse headers
 * without a password, and edit, cut or swap bytes of a good file. They check that each kind of
 * damage gets its own result and that no damaged chunk's bytes are delivered. An optional Python
 * reference, run through the shell, checks that files pass both ways.
 */
#include "container/SealedReader.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedKey.h"
#include "container/SealedWriter.h"
#include "container/SecretBytes.h"

namespace clip::container {

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t kChunk = SealedHeader::kChunkSize;
// A sealed chunk on disk is its media bytes followed by its tag.
constexpr std::uint32_t kSealedChunk = kChunk + SealedHeader::kTagSize;

// Seeded generator, so the same size and seed give the same media and a read can be checked
// against a fresh copy.
Bytes Media(std::size_t n, std::uint32_t seed = 11) {
  std::mt19937 generator(seed);
  Bytes bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

// Seals media in memory the way a file is written: the header, then every chunk.
Bytes Seal(const Bytes& media, const std::string& password) {
  SealedWriter writer;
  EXPECT_EQ(writer.Begin(SecretBytes(password), media.size()), SealedResult::kOk);
  Bytes file(writer.header_bytes(), writer.header_bytes() + SealedHeader::kSize);
  Bytes sealed(SealedWriter::SealedSize(static_cast<std::uint32_t>(media.size())));
  std::uint32_t placed = 0;
  EXPECT_TRUE(writer.SealChunks(0, media.data(), static_cast<std::uint32_t>(media.size()),
                                sealed.data(), &placed));
  // SealedSize must be exact: every byte it reserves is placed.
  EXPECT_EQ(placed, sealed.size());
  file.insert(file.end(), sealed.begin(), sealed.end());
  return file;
}

// Each instance gets its own directory, named by process id and a per-process counter, so tests
// and runs do not share files. The destructor removes the directory with everything in it.
class TempFiles {
 public:
  TempFiles() {
    dir_ = std::filesystem::temp_directory_path() /
           ("sealed_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
  }
  ~TempFiles() { std::filesystem::remove_all(dir_); }
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before its path is returned.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static Bytes Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file, and a missing file gives an empty result.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
};

// Both results start as kNotSealed, so a stage that never ran (the file did not open, or Open
// failed) cannot pass for kOk.
struct Opened {
  SealedResult open = SealedResult::kNotSealed;
  SealedResult read = SealedResult::kNotSealed;
  Bytes media;
  std::uint64_t failed_chunk = 0;
};

// Opens path with password and reads the whole media in one call.
Opened OpenAndRead(const std::string& path, const std::string& password) {
  Opened result;
  BinaryFile file;
  if (file.Open(path, false) != kStatusOk) return result;
  SealedReader reader;
  result.open = reader.Open(file, SecretBytes(password));
  if (result.open != SealedResult::kOk) return result;
  result.media.resize(reader.media_size());
  std::uint32_t count = 0;
  result.read =
      reader.Read(result.media.data(), static_cast<std::uint32_t>(result.media.size()), 0, &count);
  // Cut to the bytes Read delivered, so a failed read leaves only the chunks before the failure.
  result.media.resize(count);
  result.failed_chunk = reader.failed_chunk();
  return result;
}

// Recomputes SHA-256 over every header byte before kDigestOffset and stores it there. An edited
// header then gets past the digest check, and a later check in the reader has to catch the edit.
void RewriteDigest(Bytes& file) {
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256(file.data(), SealedHeader::kDigestOffset, digest);
  std::memcpy(file.data() + SealedHeader::kDigestOffset, digest, SealedHeader::kDigestSize);
}

TEST(SealedReaderTest, RoundTripOverChunkEdgesAndInRandomPieces) {
  TempFiles files;
  for (const std::size_t size : {0u, 1u, 65535u, 65536u, 65537u, 3u * 65536u + 100u}) {
    SCOPED_TRACE(size);
    const Bytes media = Media(size);
    const Bytes sealed = Seal(media, "course 7");
    // Header, media, and one tag per chunk, with empty media still counted as one chunk. For 65537
    // bytes: (65537-1)/65536+1 = 2 chunks, so two tags.
    ASSERT_EQ(sealed.size(),
              SealedHeader::kSize + size +
                  SealedHeader::kTagSize * (size == 0 ? 1 : (size - 1) / kChunk + 1));
    // Appended, not "f" + ...: GCC's optimiser warns of overlapping copies there (-Wrestrict).
    const std::string path = files.Write(std::string("f").append(std::to_string(size)), sealed);
    const Opened whole = OpenAndRead(path, "course 7");
    ASSERT_EQ(whole.open, SealedResult::kOk);
    EXPECT_EQ(whole.read, SealedResult::kOk);
    EXPECT_EQ(whole.media, media);

    // Any range, from anywhere, equals the same range of the media.
    BinaryFile file;
    ASSERT_EQ(file.Open(path, false), kStatusOk);
    SealedReader reader;
    ASSERT_EQ(reader.Open(file, SecretBytes(std::string("course 7"))), SealedResult::kOk);
    std::mt19937 generator(static_cast<std::uint32_t>(size));
    for (int i = 0; i < 40; ++i) {
      // Offsets run up to 10 bytes past the end and lengths up to two chunks plus 2. Reads
      // therefore start in any chunk, cross edges and run off the end.
      const std::uint64_t offset = size == 0 ? 0 : generator() % (size + 10);
      const auto length = static_cast<std::uint32_t>(generator() % (2 * kChunk + 3));
      Bytes piece(length);
      std::uint32_t count = 0;
      ASSERT_EQ(reader.Read(piece.data(), length, offset, &count), SealedResult::kOk);
      // For size 100, offset 95 and length 10 this gives 5. Any offset at or past the end gives 0
      // bytes and still kOk.
      const std::uint64_t expected =
          offset >= size ? 0 : std::min<std::uint64_t>(length, size - offset);
      ASSERT_EQ(count, expected) << offset << "+" << length;
      EXPECT_TRUE(std::equal(piece.begin(), piece.begin() + count,
                             media.begin() + static_cast<std::ptrdiff_t>(offset)));
    }
  }
}

TEST(SealedReaderTest, RefusesEveryDamageWithItsOwnResultAndDeliversNothingOfIt) {
  const Bytes media = Media(3 * kChunk + 500);
  const Bytes good = Seal(media, "pw");
  const Bytes other = Seal(media, "pw");
  // File offset where chunk 1 begins; chunk 0 lies between the header and here.
  const auto chunk1 = static_cast<std::ptrdiff_t>(SealedHeader::ChunkFileOffset(1));
  struct Case {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::string password;
    SealedResult open;
    SealedResult read;
    std::uint64_t failed_chunk;
  };
  // Header edits with a rewritten digest reach later checks. A changed media size is still header
  // damage, log_n of 23 or 0 is out of range, and a changed chunk size is an unsupported layout.
  const Case cases[] = {
      {"wrong password", [](Bytes&) {}, "pW", SealedResult::kWrongPassword, {}, 0},
      {"bit in the media size",
       [](Bytes& f) { f[33] ^= 0x01; },
       "pw",
       SealedResult::kHeaderDamaged,
       {},
       0},
      {"bit in the MAC",
       [](Bytes& f) { f[170] ^= 0x80; },
       "pw",
       SealedResult::kHeaderDamaged,
       {},
       0},
      {"media size changed, digest made to match",
       [](Bytes& f) {
         f[33] ^= 0x01;
         RewriteDigest(f);
       },
       "pw",
       SealedResult::kHeaderDamaged,
       {},
       0},
      {"work factor 2^23",
       [](Bytes& f) {
         f[41] = 23;
         RewriteDigest(f);
       },
       "pw",
       SealedResult::kWorkFactorOutOfRange,
       {},
       0},
      {"work factor 0",
       [](Bytes& f) {
         f[41] = 0;
         RewriteDigest(f);
       },
       "pw",
       SealedResult::kWorkFactorOutOfRange,
       {},
       0},
      {"chunk size changed, digest made to match",
       [](Bytes& f) {
         f[29] ^= 0x01;
         RewriteDigest(f);
       },
       "pw",
       SealedResult::kUnsupportedLayout,
       {},
       0},
      {"no password", [](Bytes&) {}, "", SealedResult::kNoPassword, {}, 0},
      {"cut inside the last chunk",
       [](Bytes& f) { f.resize(f.size() - 7); },
       "pw",
       SealedResult::kTruncated,
       {},
       0},
      {"last chunk missing",
       [](Bytes& f) { f.resize(SealedHeader::ChunkFileOffset(3)); },
       "pw",
       SealedResult::kLastChunkMissing,
       {},
       0},
      {"a byte appended",
       [](Bytes& f) { f.push_back(0); },
       "pw",
       SealedResult::kTrailingBytes,
       {},
       0},
      {"bit in chunk 1", [&](Bytes& f) { f[static_cast<std::size_t>(chunk1) + 1000] ^= 0x10; },
       "pw", SealedResult::kOk, SealedResult::kChunkDamaged, 1},
      {"bit in chunk 2's tag", [&](Bytes& f) { f[SealedHeader::ChunkFileOffset(3) - 1] ^= 0x01; },
       "pw", SealedResult::kOk, SealedResult::kChunkDamaged, 2},
      {"chunks 0 and 1 swapped",
       [&](Bytes& f) {
         // Exchanges chunk 0 and chunk 1 with their tags. Chunk 0 then fails first, so a chunk is
         // bound to its position.
         std::swap_ranges(f.begin() + static_cast<std::ptrdiff_t>(SealedHeader::kSize),
                          f.begin() + chunk1, f.begin() + chunk1);
       },
       "pw", SealedResult::kOk, SealedResult::kChunkDamaged, 0},
      {"chunk 1 from another file with the same password",
       [&](Bytes& f) {
         // A whole sealed chunk, tag included, taken from a file with the same password and media.
         // It fails, so a chunk is bound to its file.
         std::copy(other.begin() + chunk1, other.begin() + chunk1 + kSealedChunk,
                   f.begin() + chunk1);
       },
       "pw", SealedResult::kOk, SealedResult::kChunkDamaged, 1},
  };
  TempFiles files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes damaged = good;
    c.damage(damaged);
    const Opened result = OpenAndRead(files.Write("damaged", damaged), c.password);
    EXPECT_EQ(result.open, c.open);
    // The read result and the failed chunk mean something only once Open succeeded.
    if (c.open != SealedResult::kOk) continue;
    EXPECT_EQ(result.read, c.read);
    EXPECT_EQ(result.failed_chunk, c.failed_chunk);
    // Only the chunks before the failed one were delivered, and they are the media's.
    ASSERT_EQ(result.media.size(), c.failed_chunk * kChunk);
    EXPECT_TRUE(std::equal(result.media.begin(), result.media.end(), media.begin()));
  }
}

TEST(SealedReaderTest, ReadHeaderNeedsNoPassword) {
  TempFiles files;
  const std::string path = files.Write("f", Seal(Media(70000), "pw"));
  BinaryFile file;
  ASSERT_EQ(file.Open(path, false), kStatusOk);
  SealedHeader header;
  ASSERT_EQ(SealedReader::ReadHeader(file, &header), SealedResult::kOk);
  EXPECT_EQ(header.media_size, 70000u);
  EXPECT_EQ(header.log_n, SealedHeader::kDefaultLogN);
  // 70000 bytes is one full 65536-byte chunk plus a 4464-byte one.
  EXPECT_EQ(header.ChunkCount(), 2u);
}

// A work factor is refused from the header alone: the right password at 2^22 would cost
// 4 GiB and half a minute of scrypt, so an answer other than kWorkFactorOutOfRange (wrong
// password, crypto failure) means the work was paid.
TEST(SealedReaderTest, RefusesWorkFactorsAboveTheReadersBoundBeforeAnyWork) {
  const Bytes good = Seal(Media(100), "pw");
  struct Case {
    int log_n;
    bool accepted;
  };
  // The cases pin the accepted range to 1 through 18. Zero and everything from 19 up, including
  // 255, are refused.
  const Case cases[] = {{0, false},  {1, true},   {16, true},  {18, true},
                        {19, false}, {22, false}, {23, false}, {255, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log_n);
    Bytes crafted = good;
    // Byte 41 holds the work factor. The digest is rewritten so that the bound decides, not the
    // digest.
    crafted[41] = static_cast<std::uint8_t>(c.log_n);
    RewriteDigest(crafted);
    SealedHeader header;
    EXPECT_EQ(SealedHeader::Parse(crafted.data(), &header),
              c.accepted ? SealedResult::kOk : SealedResult::kWorkFactorOutOfRange);
    if (c.accepted) continue;
    SealedKey key;
    EXPECT_EQ(SealedKey::Unlock(crafted.data(), SecretBytes(std::string("pw")), &key),
              SealedResult::kWorkFactorOutOfRange);
    // Unlock stops at the bound, so nothing was derived into key.
    EXPECT_TRUE(key.empty());
  }
  // No file written here is one a reader refuses.
  SealedWriter writer;
  // The writer refuses the first work factor above the reader's bound, and the default lies within
  // that bound.
  EXPECT_EQ(writer.Begin(SecretBytes(std::string("pw")), 10, SealedHeader::kMaxReadLogN + 1),
            SealedResult::kWorkFactorOutOfRange);
  EXPECT_LE(SealedHeader::kDefaultLogN, SealedHeader::kMaxReadLogN);
}

// A file cut short names where: inside its header, or the chunk it ends in or before.
TEST(SealedReaderTest, ACutFileNamesTheHeaderOrTheChunkWhereItEnds) {
  const Bytes good = Seal(Media(3 * kChunk + 500), "pw");
  BinaryFile whole_file;
  TempFiles files;
  ASSERT_EQ(whole_file.Open(files.Write("whole", good), false), kStatusOk);
  SealedKey key;
  // Unlocked once from the whole file. Each cut copy keeps that file's header bytes whenever its
  // header is whole, so the result depends only on where the cut falls.
  ASSERT_EQ(SealedKey::Unlock(whole_file, SecretBytes(std::string("pw")), &key), SealedResult::kOk);
  struct Case {
    std::uint64_t size;
    SealedResult result;
    const char* text;
  };
  // A cut exactly at a chunk's start reports that chunk as missing, while a cut inside it reports
  // truncation.
  const Case cases[] = {
      {100, SealedResult::kHeaderTruncated, "truncated: the file ends inside its header"},
      {SealedHeader::kSize, SealedResult::kLastChunkMissing,
       "truncated: the file ends before the chunk at media offset 0"},
      {SealedHeader::kSize + 5, SealedResult::kTruncated,
       "truncated: the file ends inside the chunk at media offset 0"},
      {SealedHeader::ChunkFileOffset(1) + 10, SealedResult::kTruncated,
       "truncated: the file ends inside the chunk at media offset 65536"},
      {SealedHeader::ChunkFileOffset(3), SealedResult::kLastChunkMissing,
       "truncated: the file ends before the chunk at media offset 196608"},
      {good.size() - 7, SealedResult::kTruncated,
       "truncated: the file ends inside the chunk at media offset 196608"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path =
        files.Write("cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(c.size)));
    BinaryFile file;
    ASSERT_EQ(file.Open(path, false), kStatusOk);
    SealedReader reader;
    const SealedResult attached = reader.Attach(file, key);
    EXPECT_EQ(attached, c.result);
    // failed_chunk times the chunk size gives the media offset in the text: the cut at
    // ChunkFileOffset(3) names chunk 3, and 3*65536 = 196608.
    EXPECT_EQ(SealedResultText(attached, reader.failed_chunk() * kChunk), c.text);
    // Only a cut header is also refused by Unlock and by ReadHeader; the other cut files keep a
    // whole header.
    if (c.result == SealedResult::kHeaderTruncated) {
      SealedKey unlocked;
      EXPECT_EQ(SealedKey::Unlock(file, SecretBytes(std::string("pw")), &unlocked), c.result);
      SealedHeader header;
      EXPECT_EQ(SealedReader::ReadHeader(file, &header), c.result);
    }
  }
}

TEST(SealedReaderTest, AKeyServesEveryReaderOfItsFileAndNoOther) {
  TempFiles files;
  const Bytes media = Media(100000);
  const std::string path = files.Write("a", Seal(media, "pw"));
  const std::string same_password = files.Write("b", Seal(media, "pw"));
  BinaryFile file;
  ASSERT_EQ(file.Open(path, false), kStatusOk);
  SealedKey key;
  ASSERT_EQ(SealedKey::Unlock(file, SecretBytes(std::string("pw")), &key), SealedResult::kOk);

  SealedKey copy = key.Copy();
  // copy survives clearing the original and still reads the whole media.
  key.Clear();
  SealedReader second;
  ASSERT_EQ(second.Attach(file, copy), SealedResult::kOk);
  Bytes read(media.size());
  std::uint32_t count = 0;
  ASSERT_EQ(second.Read(read.data(), static_cast<std::uint32_t>(read.size()), 0, &count),
            SealedResult::kOk);
  EXPECT_EQ(read, media);

  BinaryFile other;
  ASSERT_EQ(other.Open(same_password, false), kStatusOk);
  SealedReader third;
  // Same password and media but a different file: the key is bound to its own file, so Attach
  // gives kNoPassword and leaves the reader closed.
  EXPECT_EQ(third.Attach(other, copy), SealedResult::kNoPassword);
  EXPECT_FALSE(third.is_open());
}

TEST(SealedWriterTest, RefusesAnEmptyPasswordAndALowWorkFactor) {
  SealedWriter writer;
  EXPECT_EQ(writer.Begin(SecretBytes(), 10), SealedResult::kNoPassword);
  EXPECT_EQ(writer.Begin(SecretBytes(std::string("pw")), 10, SealedHeader::kMinWriteLogN - 1),
            SealedResult::kWorkFactorOutOfRange);
  std::uint8_t out[64];
  std::uint32_t placed = 0;
  // After both Begin calls failed, the writer refuses to seal.
  EXPECT_FALSE(writer.SealChunks(0, out, 10, out, &placed));
}

TEST(SealedWriterTest, TwoSealsOfTheSameMediaShareNoBytesBeyondTheFixedFields) {
  const Bytes media(3 * kChunk, 0);
  const Bytes a = Seal(media, "pw");
  const Bytes b = Seal(media, "pw");
  ASSERT_EQ(a.size(), b.size());
  // Salt, nonce, wrapped key and every chunk differ: nothing repeats across files.
  EXPECT_NE(std::memcmp(a.data() + 48, b.data() + 48, 80), 0);
  std::size_t same = 0;
  for (std::size_t i = SealedHeader::kSize; i < a.size(); ++i) same += a[i] == b[i];
  // Random bytes match by chance 1 time in 256, so about a.size()/256 positions agree, and the
  // bound allows twice that. Three chunks of zeros sealed twice would match almost everywhere if
  // the keystream repeated.
  EXPECT_LT(same, a.size() / 128);
}

// The reference in Python was written from the documented layout alone.
class ReferenceReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipped rather than failed when python3 or its cryptography package is missing.
    if (std::system("python3 -c 'import cryptography' 2>/dev/null") != 0) {
      GTEST_SKIP() << "python3-cryptography is not installed";
    }
    // The file holds password_'s bytes followed by a newline.
    password_file_ = files_.Write("password", Bytes{'s', 'e', 0xC3, 0xA7, 'r', 'e', 't', '\n'});
  }
  // Runs the reference script with a command and three single-quoted paths, with stderr discarded.
  // Returns the script's exit code, or -1 if it did not exit normally.
  int Reference(const std::string& command, const std::string& in, const std::string& out) {
    const std::string line = std::string("python3 ") + CLIP_SEALED_REFERENCE + " " + command +
                             " '" + in + "' '" + password_file_ + "' '" + out + "' 2>/dev/null";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  const std::string password_ = "se\xC3\xA7ret";
  TempFiles files_;
  std::string password_file_;
};

TEST_F(ReferenceReaderTest, AgreesBothWays) {
  // Empty media, one full chunk, and two chunks plus one byte.
  for (const std::size_t size : {0u, 65536u, 2u * 65536u + 1u}) {
    SCOPED_TRACE(size);
    const Bytes media = Media(size, 5);
    const std::string ours = files_.Write("ours", Seal(media, password_));
    // A file sealed here must open in the reference, and the file the reference seals must open
    // here.
    ASSERT_EQ(Reference("open", ours, files_.Path("opened")), 0);
    EXPECT_EQ(TempFiles::Read(files_.Path("opened")), media);

    const std::string plain = files_.Write("plain", media);
    ASSERT_EQ(Reference("seal", plain, files_.Path("theirs")), 0);
    const Opened theirs = OpenAndRead(files_.Path("theirs"), password_);
    ASSERT_EQ(theirs.open, SealedResult::kOk);
    EXPECT_EQ(theirs.read, SealedResult::kOk);
    EXPECT_EQ(theirs.media, media);
  }
}

TEST_F(ReferenceReaderTest, RefusesWhatWeRefuse) {
  Bytes sealed = Seal(Media(2 * kChunk), password_);
  // A bit flipped inside chunk 1, and below a file sealed under a different password; the
  // reference must exit with 1 for both.
  sealed[SealedHeader::ChunkFileOffset(1) + 3] ^= 0x04;
  EXPECT_EQ(Reference("open", files_.Write("bad", sealed), files_.Path("out")), 1);
  const std::string wrong = files_.Write("wrong", Seal(Media(10), password_ + "x"));
  EXPECT_EQ(Reference("open", wrong, files_.Path("out")), 1);
}

}  // namespace

}  // namespace clip::container
