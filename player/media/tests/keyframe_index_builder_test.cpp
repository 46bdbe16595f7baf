#include "player/media/keyframe_index_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/media/decrypting_media_source.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {

namespace {

using bytes = std::vector<std::uint8_t>;
using keyframe = mediaformat::FlvKeyframeIndex::Keyframe;

// Made by tests/fixtures/make-flv-fixtures.sh; keyframes.expected is ffprobe's list for
// keyframes.flv, so the expected index does not come from the code under test.
std::string fixture(const std::string& name) {
  return std::string(CLIP_FLV_FIXTURES) + "/" + name;
}

std::vector<keyframe> expected_keyframes() {
  std::ifstream in(fixture("keyframes.expected"));
  std::vector<keyframe> frames;
  std::uint32_t time_ms = 0;
  std::uint64_t position = 0;
  while (in >> time_ms >> position) frames.push_back({time_ms, position});
  return frames;
}

// The FLV with every audio and video tag time moved on by start_ms, modulo 2^32.
bytes restamped(bytes flv, std::uint32_t start_ms) {
  for (std::size_t at = 13; at + 11 <= flv.size();) {
    const std::size_t size = (std::size_t{flv[at + 1]} << 16) | (flv[at + 2] << 8) | flv[at + 3];
    if (flv[at] == 8 || flv[at] == 9) {
      const std::uint32_t ms = ((std::uint32_t{flv[at + 7]} << 24) | (flv[at + 4] << 16) |
                                (flv[at + 5] << 8) | flv[at + 6]) +
                               start_ms;
      flv[at + 4] = static_cast<std::uint8_t>(ms >> 16);
      flv[at + 5] = static_cast<std::uint8_t>(ms >> 8);
      flv[at + 6] = static_cast<std::uint8_t>(ms);
      flv[at + 7] = static_cast<std::uint8_t>(ms >> 24);
    }
    at += 11 + size + 4;
  }
  return flv;
}

class KeyframeIndexBuilder : public ::testing::Test {
 protected:
  media_test_files files_;
  const bytes flv_ = media_test_files::read_file(fixture("keyframes.flv"));
  const std::vector<keyframe> expected_ = expected_keyframes();
};

TEST_F(KeyframeIndexBuilder, FindsTheKeyframesFfprobeListsInPlainAndProtectedFiles) {
  ASSERT_EQ(expected_.size(), 7u);
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "protected" : "plain");
    const std::string path =
        sealed ? files_.write_protected("k.flv.frmv", flv_) : files_.write_plain("k.flv", flv_);
    decrypting_media_source source;
    ASSERT_TRUE(source.open_source("K", path));
    ASSERT_EQ(source.is_protected(), sealed);
    const auto index =
        mediaformat::FlvKeyframeIndex::Scan(source_reader(source), source.media_size());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->Keyframes(), expected_);
  }
}

// Polls until the build has ended; the scan of these small files takes milliseconds.
keyframe_index_builder::state wait_for_build(keyframe_index_builder& builder) {
  for (;;) {
    const auto state = builder.poll();
    if (state != keyframe_index_builder::state::building) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(KeyframeIndexBuilder, BuilderScansOncePerFileOnItsOwnThread) {
  const std::string sealed = files_.write_protected("k.flv.frmv", flv_);
  keyframe_index_builder builder;
  EXPECT_EQ(builder.poll(), keyframe_index_builder::state::idle);
  builder.start(sealed, flv_.size());
  ASSERT_EQ(wait_for_build(builder), keyframe_index_builder::state::ready);
  EXPECT_EQ(builder.index()->Keyframes(), expected_);
  EXPECT_EQ(builder.json(), builder.index()->ToJson());
  EXPECT_EQ(builder.duration_ms(), 8200u);  // the metadata's, as ffprobe reports it

  // The same file again keeps the index; a file reopened as another one gets a scan of its own.
  builder.start(sealed, flv_.size());
  EXPECT_EQ(builder.poll(), keyframe_index_builder::state::ready);
  const std::string mp4 = fixture("keyframes.mp4");
  builder.start(mp4, std::filesystem::file_size(mp4));
  EXPECT_EQ(wait_for_build(builder), keyframe_index_builder::state::none);
  EXPECT_EQ(builder.json(), "");
  EXPECT_EQ(builder.duration_ms(), 8000u);  // the movie header's

  // Built ahead of need, a file with its own index is skipped until an index is asked for.
  const std::string indexed = fixture("keyframes-indexed.flv");
  keyframe_index_builder ahead;
  ahead.start(indexed, std::filesystem::file_size(indexed), true);
  ASSERT_EQ(wait_for_build(ahead), keyframe_index_builder::state::idle);
  EXPECT_EQ(ahead.duration_ms(), 7900u);  // known although the scan was skipped
  ahead.start(indexed, std::filesystem::file_size(indexed));
  ASSERT_EQ(wait_for_build(ahead), keyframe_index_builder::state::ready);
  EXPECT_EQ(ahead.index()->Keyframes().size(), expected_.size());
  // A file without one is scanned at once.
  keyframe_index_builder unindexed;
  unindexed.start(fixture("keyframes.flv"), flv_.size(), true);
  ASSERT_EQ(wait_for_build(unindexed), keyframe_index_builder::state::ready);
  EXPECT_EQ(unindexed.index()->Keyframes(), expected_);

  // Metadata without a duration: the time the scanned tags span stands in, also where the tag
  // times start 5 s before they wrap at 2^32 ms, as a recording of a live source may.
  bytes no_duration = flv_;
  const std::string name = "duration";
  const auto at = std::search(no_duration.begin(), no_duration.end(), name.begin(), name.end());
  ASSERT_NE(at, no_duration.end());
  at[7] = 'X';
  for (const std::uint32_t start_ms : {0u, 0xFFFFFFFFu - 4999}) {
    SCOPED_TRACE(start_ms);
    const bytes media = restamped(no_duration, start_ms);
    keyframe_index_builder scanned;
    scanned.start(files_.write_protected("n.flv.frmv", media), media.size(), true);
    ASSERT_EQ(wait_for_build(scanned), keyframe_index_builder::state::ready);
    EXPECT_GT(scanned.duration_ms(), expected_.back().time_ms);
    EXPECT_LE(scanned.duration_ms(), 8200u);
    EXPECT_EQ(scanned.index()->Keyframes().size(), expected_.size());
  }

  keyframe_index_builder missing;
  missing.start(files_.path_of("missing.flv"), 0);
  EXPECT_EQ(wait_for_build(missing), keyframe_index_builder::state::none);
}

}  // namespace

}  // namespace clip::media
