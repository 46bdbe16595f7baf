/*
 * Tests decrypting_media_source on plain and protected files written by media_test_files. Plain
 * files must come back unchanged. Protected files must decode in any pieces and any order. Files
 * cut short report only the bytes delivered, and unusable heads are refused with the source left
 * closed. User references gate reads, and a file changed on disk is opened afresh. The helpers
 * build expected bytes by slicing and joining, make a protected head by hand with DesCipher, and
 * read the whole media back in random pieces.
 */
#include "player/media/decrypting_media_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "container/ContainerHeader.h"
#include "container/DesCipher.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {

using clip::container::ContainerHeader;
using clip::container::DesCipher;
using clip::container::kStatusFail;
using clip::container::kStatusOk;
using clip::container::Status;

namespace {

using bytes = std::vector<std::uint8_t>;

// Preset fill byte and count, so a test can check that read_at left alone everything it did not
// deliver.
constexpr std::uint8_t kUntouched = 0xEE;
constexpr std::uint32_t kUntouchedCount = 12345;

// Copies length bytes starting at from; the caller keeps from + length within all.
bytes slice(const bytes& all, std::uint64_t from, std::uint64_t length) {
  return {all.begin() + static_cast<std::ptrdiff_t>(from),
          all.begin() + static_cast<std::ptrdiff_t>(from + length)};
}

bytes concat(bytes first, const bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// A header of kSize bytes announcing head_length head bytes, with version then stored in byte 20.
bytes header_bytes(std::uint32_t version, std::uint64_t head_length) {
  bytes header(ContainerHeader::kSize);
  ContainerHeader::Write(header.data(), head_length);
  header[20] = static_cast<std::uint8_t>(version);
  return header;
}

// A protected file made by hand whose head holds media_in_head media bytes and no body.
bytes hand_made_protected(std::uint32_t media_in_head) {
  // The plain head is 32 bytes longer than the media it carries, so hand_made_protected(128)
  // encrypts 160 bytes; seed 7 makes it the same on every run.
  const bytes plain = media_test_files::random_bytes(32 + media_in_head, 7);
  // Eight bytes of room beyond the plain text for the padding Encrypt adds; the head is then cut
  // to the length Encrypt returns.
  bytes head(plain.size() + 8);
  const std::uint32_t head_len =
      DesCipher::Encrypt(plain.data(), static_cast<std::uint32_t>(plain.size()), head.data(),
                         static_cast<std::uint32_t>(head.size()));
  head.resize(head_len);
  return concat(header_bytes(1, head_len), head);
}

// Reads the whole media front to back in pieces of random length.
bytes read_in_pieces(decrypting_media_source& source, std::uint32_t seed) {
  std::mt19937 engine(seed);
  std::uniform_int_distribution<std::uint32_t> piece(1, 300);
  bytes out;
  while (out.size() < source.media_size()) {
    const auto want = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(piece(engine), source.media_size() - out.size()));
    bytes buffer(want);
    std::uint32_t count = 0;
    EXPECT_EQ(source.read_at(buffer.data(), want, out.size(), &count), kStatusOk);
    EXPECT_EQ(count, want);
    // A short read stops the loop, so a failing source cannot keep it running forever.
    if (count != want) break;
    out.insert(out.end(), buffer.begin(), buffer.end());
  }
  return out;
}

class DecryptingMediaSource : public ::testing::Test {
 protected:
  media_test_files files_;
  decrypting_media_source source_;
};

TEST_F(DecryptingMediaSource, PlainFilesReadUnchangedAtEveryOffset) {
  const bytes signature(ContainerHeader::kSignature,
                        ContainerHeader::kSignature + ContainerHeader::kSignatureSize);
  const bytes flv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  const bytes mp4 = {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'm', 'p', '4', '2'};
  struct plain_case {
    const char* name;
    bytes content;
  };
  // The short cases would look protected if unread bytes counted. Version 7 with a head, and
  // version 1 with an empty head, must also be served as plain.
  const plain_case cases[] = {
      {"empty.frmv", {}},  // what the encrypter writes for an empty source
      {"tiny.flv", slice(flv, 0, 10)},
      // Short files that would look protected if the unread tail of the head block counted.
      {"signature_and_version_byte.bin", concat(signature, {1})},
      {"header_only.bin", header_bytes(1, 0)},
      {"version_seven.frmv", concat(header_bytes(7, 136), media_test_files::random_bytes(300, 1))},
      {"clip.flv", concat(flv, media_test_files::random_bytes(4000, 2))},
      {"clip.mp4", concat(mp4, media_test_files::random_bytes(3000, 3))},
  };
  for (const auto& plain : cases) {
    SCOPED_TRACE(plain.name);
    decrypting_media_source source;
    ASSERT_TRUE(source.open_source("N", files_.write_plain(plain.name, plain.content)));
    EXPECT_FALSE(source.is_protected());
    const std::uint64_t size = plain.content.size();
    ASSERT_EQ(source.media_size(), size);
    constexpr std::uint32_t kLength = 37;
    // The offset runs to size inclusive: for a plain file, a read at the very end returns
    // kStatusOk with count 0.
    for (std::uint64_t offset = 0; offset <= size; ++offset) {
      bytes buffer(kLength, kUntouched);
      std::uint32_t count = kUntouchedCount;
      ASSERT_EQ(source.read_at(buffer.data(), kLength, offset, &count), kStatusOk) << offset;
      // For example, tiny.flv has size 10, so a read at offset 4 expects min(37, 6) = 6 bytes.
      const std::uint64_t expected = std::min<std::uint64_t>(kLength, size - offset);
      ASSERT_EQ(count, expected) << offset;
      ASSERT_EQ(slice(buffer, 0, count), slice(plain.content, offset, count)) << offset;
    }
  }
}

TEST_F(DecryptingMediaSource, ProtectedFilesReadInAnyPiecesEqualTheMedia) {
  // The sizes sit around the 96-byte head: 95 fits in the head, 96 fills it exactly, and 97 needs
  // one body byte. The larger sizes span many body blocks.
  for (const std::size_t media_size : {1u, 8u, 95u, 96u, 97u, 1000u, 70000u}) {
    SCOPED_TRACE(media_size);
    const bytes media = media_test_files::random_bytes(media_size, 11);
    decrypting_media_source source;
    ASSERT_TRUE(source.open_source("N", files_.write_protected("clip.frmv", media)));
    EXPECT_TRUE(source.is_protected());
    EXPECT_EQ(source.head_length(), std::min<std::size_t>(media_size, 96));
    ASSERT_EQ(source.media_size(), media_size);
    EXPECT_EQ(read_in_pieces(source, 21), media);

    // Random ranges, out of order, each decoded on its own.
    std::mt19937 engine(31);
    for (int i = 0; i < 300; ++i) {
      // The offset lies in [0, size) and the length is 1..min(500, size - offset), so every range
      // stays inside the media and must be delivered whole.
      const std::uint64_t offset = engine() % media_size;
      const auto length = static_cast<std::uint32_t>(
          1 + engine() % std::min<std::uint64_t>(500, media_size - offset));
      bytes buffer(length);
      std::uint32_t count = 0;
      ASSERT_EQ(source.read_at(buffer.data(), length, offset, &count), kStatusOk);
      ASSERT_EQ(count, length);
      ASSERT_EQ(buffer, slice(media, offset, length)) << offset << "+" << length;
    }
  }
}

TEST_F(DecryptingMediaSource, AvailableFromCountsToTheEndOfTheMedia) {
  EXPECT_EQ(source_.media_size(), 0u);
  EXPECT_EQ(source_.available_from(0), 0u);  // never opened
  ASSERT_TRUE(source_.open_source(
      "N", files_.write_protected("clip.frmv", media_test_files::random_bytes(1000, 1))));
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // available_from is media_size minus offset, clamped at zero. For example, 96 gives 904, and
  // offsets at or past 1000, including the maximum, give 0 rather than a wrapped value.
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {{0, 1000}, {96, 904}, {999, 1},
                                                           {1000, 0}, {5000, 0}, {max, 0}};
  for (const auto& [offset, available] : cases) {
    EXPECT_EQ(source_.available_from(offset), available) << offset;
  }
}

// A file that shrinks after opening: only bytes really read are reported, never the
// untouched rest of the caller's buffer, and the cached head needs no file at all.
TEST_F(DecryptingMediaSource, ShrunkFileReportsOnlyTheBytesDelivered) {
  const bytes media = media_test_files::random_bytes(1000, 5);
  const std::string path = files_.write_protected("clip.frmv", media);
  ASSERT_TRUE(source_.open_source("N", path));
  // Media 0..95 were cached at open, so only the body on disk is cut.
  std::filesystem::resize_file(path, 168 + 10);  // body keeps media bytes 96..105

  struct read_case {
    std::uint64_t offset;
    std::uint32_t length;
    Status status;
    std::uint32_t count;
  };
  // Counts follow what is left. 100 + 50 gives 6, because only media 0..105 remain. From 106 on,
  // nothing is delivered, so the read fails with count 0. The last case checks that offset +
  // length near the 64-bit maximum does not wrap.
  const read_case cases[] = {
      {0, 96, kStatusOk, 96},   // head only
      {90, 50, kStatusOk, 16},  // 6 from the head, 10 from what is left of the body
      {96, 10, kStatusOk, 10},
      {100, 50, kStatusOk, 6},
      {106, 10, kStatusFail, 0},
      {500, 10, kStatusFail, 0},
      {std::numeric_limits<std::uint64_t>::max() - 5, 10, kStatusFail, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    bytes buffer(c.length, kUntouched);
    std::uint32_t count = kUntouchedCount;
    EXPECT_EQ(source_.read_at(buffer.data(), c.length, c.offset, &count), c.status);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(slice(buffer, 0, c.count), slice(media, c.offset, c.count));
    // Every byte past count must still hold kUntouched.
    EXPECT_EQ(slice(buffer, c.count, c.length - c.count), bytes(c.length - c.count, kUntouched));
  }

  // Even with the file emptied, the head is served from the copy taken at open.
  std::filesystem::resize_file(path, 0);
  bytes head(96);
  std::uint32_t count = 0;
  EXPECT_EQ(source_.read_at(head.data(), 96, 0, &count), kStatusOk);
  EXPECT_EQ(head, slice(media, 0, 96));
}

TEST_F(DecryptingMediaSource, HeadsThatCannotBeUsedAreRefusedAndTheFileClosed) {
  const bytes media = media_test_files::random_bytes(1000, 9);
  bytes altered = media_test_files::read_file(files_.write_protected("full.frmv", media));
  // The byte before the last head block: flipping it turns the padding byte 0x08 into 0xF7.
  altered[32 + 136 - 9] ^= 0xFF;
  const bytes full = media_test_files::read_file(files_.path_of("full.frmv"));

  struct refused_case {
    const char* name;
    bytes content;
  };
  // The three refusals are a corrupted padding byte, a file cut inside its head at 100 bytes, and
  // a head carrying 129 media bytes, one more than the 128 accepted below.
  const refused_case cases[] = {
      {"altered_head.frmv", altered},
      {"cut_in_head.frmv", slice(full, 0, 100)},
      {"head_of_129_media_bytes.frmv", hand_made_protected(129)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    decrypting_media_source source;
    EXPECT_FALSE(source.open_source("N", files_.write_plain(c.name, c.content)));
    EXPECT_FALSE(source.is_open());
    // A refused open counts no user and makes no bytes available.
    EXPECT_EQ(source.ref_count(), 0);
    EXPECT_EQ(source.available_from(0), 0u);
  }

  // The largest head the cache holds is still served.
  const bytes largest = hand_made_protected(128);
  ASSERT_TRUE(source_.open_source("N", files_.write_plain("head_of_128.frmv", largest)));
  EXPECT_EQ(source_.media_size(), 128u);
}

TEST_F(DecryptingMediaSource, ReleasedSourceFailsReadsUntilOpenedAgain) {
  const bytes media = media_test_files::random_bytes(1000, 13);
  const std::string path = files_.write_protected("clip.frmv", media);
  ASSERT_TRUE(source_.open_source("N", path));
  // Each open_source on the same path adds a user, so two opens give a count of 2.
  ASSERT_TRUE(source_.open_source("N", path));
  EXPECT_EQ(source_.ref_count(), 2);

  source_.release_user();
  EXPECT_EQ(source_.ref_count(), 1);
  EXPECT_FALSE(source_.is_finished());
  source_.release_user();
  // The third release finds the count at 0 and leaves it there.
  source_.release_user();
  EXPECT_EQ(source_.ref_count(), 0);
  EXPECT_TRUE(source_.is_finished());
  // Finished while still open: the file stays attached, but reads are refused.
  EXPECT_TRUE(source_.is_open());

  for (const std::uint64_t offset : {0u, 90u, 500u}) {
    bytes buffer(20, kUntouched);
    std::uint32_t count = kUntouchedCount;
    EXPECT_EQ(source_.read_at(buffer.data(), 20, offset, &count), kStatusFail);
    // Unlike a read past the end of a shrunk file, a refused read leaves both count and buffer
    // untouched.
    EXPECT_EQ(count, kUntouchedCount);
    EXPECT_EQ(buffer, bytes(20, kUntouched));
  }

  // Opening again restarts the count at 1 and clears finished, so the whole media reads as before.
  ASSERT_TRUE(source_.open_source("N", path));
  EXPECT_EQ(source_.ref_count(), 1);
  EXPECT_FALSE(source_.is_finished());
  EXPECT_EQ(read_in_pieces(source_, 3), media);
}

// A file saved again (a new file renamed over the old) or cut short in place while the source
// holds it: the next opening serves what the path holds now, head included.
TEST_F(DecryptingMediaSource, FileChangedOnDiskIsOpenedAfreshByTheNextOpening) {
  const bytes first = media_test_files::random_bytes(5000, 21);
  const bytes second = media_test_files::random_bytes(3000, 22);
  const std::string path = files_.write_protected("clip.frmv", first);
  ASSERT_TRUE(source_.open_source("N", path));
  source_.release_user();

  const std::string saved_again = files_.write_protected("clip.frmv.part", second);
  // The path now names a different file while the released source still holds the old one.
  std::filesystem::rename(saved_again, path);
  ASSERT_TRUE(source_.open_source("N", path));
  EXPECT_EQ(source_.media_size(), second.size());
  EXPECT_EQ(read_in_pieces(source_, 5), second);
  source_.release_user();

  // Same file, cut short: the new length is announced, the bytes it kept are served.
  std::filesystem::resize_file(path, 168 + 1000);
  ASSERT_TRUE(source_.open_source("N", path));
  // Keeping 168 + 1000 bytes leaves the head plus 1000 body bytes. The announced size, 1096, comes
  // from the file's new length.
  EXPECT_EQ(source_.media_size(), 96u + 1000u);
  EXPECT_EQ(read_in_pieces(source_, 6), slice(second, 0, 96 + 1000));

  // A plain file replacing a protected one is served as plain media.
  std::filesystem::rename(files_.write_plain("plain.flv", first), path);
  ASSERT_TRUE(source_.open_source("N", path));
  EXPECT_FALSE(source_.is_protected());
  EXPECT_EQ(read_in_pieces(source_, 7), first);
}

TEST_F(DecryptingMediaSource, OpenFailsForPathsWithoutAReadableFile) {
  const std::string folder = files_.path_of("folder");
  std::filesystem::create_directory(folder);
  // The paths tried are an empty path, a missing file and a directory.
  for (const std::string& path : {std::string(), files_.path_of("missing.frmv"), folder}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(source_.open_source("N", path));
    EXPECT_FALSE(source_.is_open());
    EXPECT_EQ(source_.ref_count(), 0);
    // A failed open leaves no path recorded.
    EXPECT_EQ(source_.file_path(), "");
  }
}

}  // namespace

}  // namespace clip::media
