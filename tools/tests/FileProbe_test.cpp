/*
 * Checks what FileProbe::Examine reports for protected files of several media sizes, plain files,
 * truncated or forged containers, FLV keyframe indexes and paths that cannot be read. Protected
 * inputs come from the shared test-file writer. Damaged ones are written back as plain files so
 * their bytes stay as altered.
 */
#include "tools/FileProbe.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The seed is the size, so each size gets its own bytes. Sizes under three keep only part of the
// signature, which is why the one-byte case reads as unknown.
Bytes FlvMedia(std::size_t size) {
  Bytes media = media_test_files::random_bytes(size, static_cast<std::uint32_t>(size));
  const char signature[] = "FLV";
  for (std::size_t i = 0; i < 3 && i < size; ++i)
    media[i] = static_cast<std::uint8_t>(signature[i]);
  return media;
}

class FileProbeTest : public ::testing::Test {
 protected:
  media_test_files files_;
};

TEST_F(FileProbeTest, ProtectedFilesGiveTheContainerNumbers) {
  // Sizes from the format's worked table: media size, head length, body start, offset delta.
  struct Case {
    std::size_t media;
    std::uint64_t head_length;
    std::int64_t body_start;
    std::int64_t delta;
    MediaKind kind;
  };
  // In every row the body start is the head length plus 32, and the delta is the body start minus
  // the media bytes the head holds (at most 96): 72 - 1 = 71, 160 - 95 = 65, 168 - 96 = 72.
  const Case cases[] = {
      {1, 40, 72, 71, MediaKind::kUnknown},  // too short to tell
      {8, 48, 80, 72, MediaKind::kFlv},      {95, 128, 160, 65, MediaKind::kFlv},
      {96, 136, 168, 72, MediaKind::kFlv},   {97, 136, 168, 72, MediaKind::kFlv},
      {1000, 136, 168, 72, MediaKind::kFlv},
  };
  for (const Case& c : cases) {
    const std::string path = files_.write_protected("p.frmv", FlvMedia(c.media));
    const FileProbe file = FileProbe::Examine(path);
    SCOPED_TRACE(c.media);
    EXPECT_EQ(file.error, "");
    EXPECT_TRUE(file.is_protected);
    EXPECT_EQ(file.version, 1u);
    // So 1000 media bytes make a 1072-byte file.
    EXPECT_EQ(file.file_size, c.media + static_cast<std::uint64_t>(c.delta));
    EXPECT_EQ(file.head_length, c.head_length);
    EXPECT_TRUE(file.head_decrypts);
    EXPECT_EQ(file.media_size, c.media);
    EXPECT_EQ(file.body_start, c.body_start);
    EXPECT_EQ(file.offset_delta, c.delta);
    EXPECT_EQ(file.media, c.kind);
    // A sound file carries no notes at all.
    EXPECT_EQ(file.notes, std::vector<std::string>{});
  }
}

TEST_F(FileProbeTest, PlainFilesAreTakenAsMediaOfTheirOwnSize) {
  struct Case {
    Bytes bytes;
    MediaKind kind;
  };
  // The MP4 rows show that an eight-byte box of a known type is enough to recognise the file,
  // while the same box cut to seven bytes is not.
  const Case cases[] = {
      {{'F', 'L', 'V', 1, 5}, MediaKind::kFlv},
      {{0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm'}, MediaKind::kMp4},
      {{0, 0, 0, 8, 'm', 'o', 'o', 'v'}, MediaKind::kMp4},
      {{0, 0, 0, 8, 'm', 'o', 'o'}, MediaKind::kUnknown},
      {{'F', 'L'}, MediaKind::kUnknown},
      {{}, MediaKind::kUnknown},  // what the encrypter writes for an empty source
  };
  for (const Case& c : cases) {
    const FileProbe file = FileProbe::Examine(files_.write_plain("m", c.bytes));
    EXPECT_EQ(file.error, "");
    EXPECT_FALSE(file.is_protected);
    EXPECT_EQ(file.file_size, c.bytes.size());
    EXPECT_EQ(file.media_size, c.bytes.size());
    EXPECT_EQ(file.media, c.kind) << c.bytes.size();
    // Plain files report no container fields, only their sizes and the media kind.
    EXPECT_FALSE(file.head_length.has_value());
  }
}

TEST_F(FileProbeTest, TruncatedAndForgedFilesAreToldApart) {
  const Bytes good = files_.read_file(files_.write_protected("good.frmv", FlvMedia(1000)));
  // Keeps the first size bytes of the good protected file. Cuts at 28, 100 and 600 land inside the
  // 32-byte header, the head block and the body respectively.
  auto cut = [&](std::size_t size) {
    return Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
  };
  // A flipped bit in the last but one block of the head turns the padding invalid.
  Bytes flipped_head = good;
  flipped_head[159] ^= 0x40;
  // A header of our own before a head block of noise: the fixed seed keeps it undecryptable.
  Bytes forged_head = cut(32);
  const Bytes noise = media_test_files::random_bytes(136, 99);
  forged_head.insert(forged_head.end(), noise.begin(), noise.end());
  // The reader falls back to the bytes that are there, and they are the whole head.
  Bytes huge_head_length = cut(168);
  // Bytes 24 to 31 hold the head length; setting them all to ones makes it larger than any file.
  for (std::size_t i = 24; i < 32; ++i) huge_head_length[i] = 0xFF;
  // Version 2 is the password-sealed kind; 3 is one no program writes.
  Bytes version_seven = good;
  version_seven[20] = 7;

  struct Case {
    const char* what;
    Bytes bytes;
    bool is_protected;
    bool decrypts;
    std::optional<std::uint64_t> head_length;
    std::optional<std::uint64_t> media_size;
    std::size_t notes;
  };
  // cut(100) knows the head length but cannot decrypt, and earns two notes. cut(600) decrypts and
  // gives 600 - 72 = 528 media bytes. The forged head length still decrypts from the bytes present
  // and yields the full 96 head bytes as media.
  const Case cases[] = {
      {"cut inside the header", cut(28), true, false, std::nullopt, std::nullopt, 1},
      {"cut inside the head block", cut(100), true, false, 136, std::nullopt, 2},
      {"cut inside the body", cut(600), true, true, 136, 528, 0},
      {"head block altered", flipped_head, true, false, 136, std::nullopt, 1},
      {"head block forged", forged_head, true, false, 136, std::nullopt, 1},
      {"head length forged", huge_head_length, true, true, 0xFFFFFFFFFFFFFFFFull, 96, 1},
      // Ciphertext all the same, never plain media.
      {"another version", version_seven, true, false, std::nullopt, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileProbe file = FileProbe::Examine(files_.write_plain("f", c.bytes));
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.is_protected, c.is_protected);
    EXPECT_EQ(file.head_decrypts, c.decrypts);
    EXPECT_EQ(file.head_length, c.head_length);
    EXPECT_EQ(file.media_size, c.media_size);
    EXPECT_EQ(file.notes.size(), c.notes);
    // The unknown-version flag must be set exactly for protected files whose version is not 1.
    EXPECT_EQ(file.unknown_version, c.is_protected && file.version != 1);
    // Without a decrypted head nothing after it can be located, so the body start stays empty and
    // the media kind unknown.
    if (c.is_protected && !c.decrypts) {
      EXPECT_FALSE(file.body_start.has_value());
      EXPECT_EQ(file.media, MediaKind::kUnknown);
    }
  }
}

// keyframes.flv as ffmpeg writes it has 7 keyframes (ffprobe's list beside it) and no index;
// keyframes-indexed.flv is the same with the index a metadata tool adds.
TEST_F(FileProbeTest, FlvMediaTellsItsOwnIndexAndTheKeyframesTheScanFinds) {
  // The fixture folder comes from the CLIP_FLV_FIXTURES macro. The protected and cut cases reuse
  // keyframes.flv's bytes.
  const std::string fixtures = CLIP_FLV_FIXTURES;
  const Bytes flv = media_test_files::read_file(fixtures + "/keyframes.flv");
  struct Case {
    const char* what;
    std::string path;
    std::optional<bool> own_index;
    std::optional<std::size_t> keyframes;
  };
  // Both fields are optional, and MP4 has neither. The bad header's data-offset field says 3,
  // shorter than the nine-byte FLV header itself, so the header cannot be walked: own_index is a
  // known false but the keyframe count is unknown.
  const Case cases[] = {
      {"ffmpeg's FLV", fixtures + "/keyframes.flv", false, 7},
      {"indexed FLV", fixtures + "/keyframes-indexed.flv", true, 7},
      {"FLV indexed as an ECMA array", fixtures + "/keyframes-ecma.flv", true, 4},
      {"protected FLV", files_.write_protected("k.flv.frmv", flv), false, 7},
      {"cut after the third keyframe tag",
       files_.write_plain("cut.flv", Bytes(flv.begin(), flv.begin() + 19088)), false, 3},
      {"FLV header shorter than itself",
       files_.write_plain("bad.flv", Bytes{'F', 'L', 'V', 1, 5, 0, 0, 0, 3, 0, 0, 0, 0}), false,
       std::nullopt},
      {"MP4", fixtures + "/keyframes.mp4", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FileProbe file = FileProbe::Examine(c.path);
    EXPECT_EQ(file.error, "");
    EXPECT_EQ(file.own_keyframe_index, c.own_index);
    EXPECT_EQ(file.keyframes, c.keyframes);
  }
}

// Each failure comes back as a reason string: one for a folder, the system's text for a missing
// path, and one for /dev/null, which exists but is a device.
TEST_F(FileProbeTest, UnreadablePathsComeBackWithAReason) {
  std::filesystem::create_directories(files_.path_of("folder"));
  EXPECT_EQ(FileProbe::Examine(files_.path_of("folder")).error, "is a folder");
  EXPECT_EQ(FileProbe::Examine(files_.path_of("missing")).error, "No such file or directory");
  EXPECT_EQ(FileProbe::Examine("/dev/null").error, "not a regular file");
}

}  // namespace

}  // namespace clip::tool
