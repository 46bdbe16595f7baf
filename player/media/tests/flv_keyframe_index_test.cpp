#include "player/media/flv_keyframe_index.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "player/media/decrypting_media_source.h"
#include "player/media/keyframe_index_builder.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {

namespace {

using bytes = std::vector<std::uint8_t>;
using keyframe = flv_keyframe_index::keyframe;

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

flv_keyframe_index::media_reader memory_reader(const bytes& media) {
  return [&media](std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
    if (offset >= media.size()) return std::uint32_t{0};
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(length, media.size() - offset));
    std::copy_n(media.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
    return n;
  };
}

std::optional<flv_keyframe_index> scan_memory(const bytes& media) {
  return flv_keyframe_index::scan(memory_reader(media), media.size());
}

std::vector<keyframe> first(const std::vector<keyframe>& frames, std::size_t count) {
  return {frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(count)};
}

class FlvKeyframeIndex : public ::testing::Test {
 protected:
  media_test_files files_;
  const bytes flv_ = media_test_files::read_file(fixture("keyframes.flv"));
  const std::vector<keyframe> expected_ = expected_keyframes();
};

TEST_F(FlvKeyframeIndex, FindsTheKeyframesFfprobeListsInPlainAndProtectedFiles) {
  ASSERT_EQ(expected_.size(), 7u);
  for (const bool sealed : {false, true}) {
    SCOPED_TRACE(sealed ? "protected" : "plain");
    const std::string path =
        sealed ? files_.write_protected("k.flv.frmv", flv_) : files_.write_plain("k.flv", flv_);
    decrypting_media_source source;
    ASSERT_TRUE(source.open_source("K", path));
    ASSERT_EQ(source.is_protected(), sealed);
    const auto index = flv_keyframe_index::scan(source_reader(source), source.media_size());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->keyframes(), expected_);
  }
}

TEST_F(FlvKeyframeIndex, JsonHasTheShapeOfAMetadataIndex) {
  const auto index = scan_memory(flv_);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->to_json(),
            "{\"times\":[0,0.7,1.9,2.2,4,5.5,7.8],"
            "\"positions\":[407,5980,14962,19088,33768,46938,67011]}");
  EXPECT_EQ(flv_keyframe_index().to_json(), "{\"times\":[],\"positions\":[]}");
}

// A cut file keeps every keyframe whose tag, back-pointer included, lies wholly before the cut.
TEST_F(FlvKeyframeIndex, TruncatedFileGivesTheKeyframesOfItsWholeTags) {
  struct cut_case {
    std::uint64_t at;
    std::size_t keyframes_kept;
  };
  const std::vector<cut_case> cases = {
      {expected_[3].position, 3},        // at a keyframe tag's first byte
      {expected_[3].position + 5, 3},    // inside its header
      {expected_[3].position + 400, 3},  // inside its payload
      {expected_[4].position - 2, 4},    // inside the back-pointer of the tag before keyframe 4
      {expected_[6].position, 6},
      {flv_.size() - 1, 7},  // the last back-pointer is cut; the last keyframe is earlier
      {13, 0},               // the header and nothing else
  };
  for (const cut_case& c : cases) {
    SCOPED_TRACE(c.at);
    const bytes cut(flv_.begin(), flv_.begin() + static_cast<std::ptrdiff_t>(c.at));
    const auto index = scan_memory(cut);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->keyframes(), first(expected_, c.keyframes_kept));
  }
}

// Damage stops the index before the first tag it touches; reads never run past the media.
TEST_F(FlvKeyframeIndex, CorruptedFileGivesTheKeyframesBeforeTheDamage) {
  struct damage_case {
    const char* what;
    std::uint64_t offset;
    std::uint8_t value;
    std::size_t keyframes_kept;
  };
  const std::uint64_t k3 = expected_[3].position;
  const std::vector<damage_case> cases = {
      {"tag type", k3, 0x42, 3},
      {"size grown past the media", k3 + 1, 0xFF, 3},
      {"size changed inside the media", k3 + 3, 0x00, 3},
      {"back-pointer", expected_[4].position - 1, 0x00, 4},
  };
  for (const damage_case& c : cases) {
    SCOPED_TRACE(c.what);
    bytes damaged = flv_;
    damaged[c.offset] = c.value;
    const auto index = scan_memory(damaged);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->keyframes(), first(expected_, c.keyframes_kept));
  }
}

TEST_F(FlvKeyframeIndex, MediaThatIsNotFlvHasNoIndex) {
  bytes bad_header_offset = flv_;
  bad_header_offset[8] = 3;  // a header that claims to be shorter than itself
  const std::vector<std::pair<const char*, bytes>> cases = {
      {"mp4", media_test_files::read_file(fixture("keyframes.mp4"))},
      {"empty", {}},
      {"signature only", {'F', 'L', 'V'}},
      {"random", media_test_files::random_bytes(4096, 3)},
      {"bad header size", bad_header_offset},
  };
  for (const auto& [what, media] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(scan_memory(media).has_value());
    EXPECT_FALSE(flv_keyframe_index::has_own_index(memory_reader(media), media.size()));
  }
}

TEST_F(FlvKeyframeIndex, TellsWhetherTheMetadataCarriesAnIndex) {
  const bytes indexed = media_test_files::read_file(fixture("keyframes-indexed.flv"));
  EXPECT_TRUE(flv_keyframe_index::has_own_index(memory_reader(indexed), indexed.size()));
  EXPECT_FALSE(flv_keyframe_index::has_own_index(memory_reader(flv_), flv_.size()));

  // The scan finds the keyframes of an indexed file too, at the positions the larger metadata
  // moved them to.
  const auto index = scan_memory(indexed);
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->keyframes().size(), expected_.size());
  const std::uint64_t shift = indexed.size() - flv_.size();
  for (std::size_t i = 0; i < expected_.size(); ++i) {
    EXPECT_EQ(index->keyframes()[i].time_ms, expected_[i].time_ms);
    EXPECT_EQ(index->keyframes()[i].position, expected_[i].position + shift);
  }
}

TEST_F(FlvKeyframeIndex, CancelledScanGivesNoIndex) {
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(flv_keyframe_index::scan(memory_reader(flv_), flv_.size(), &cancel).has_value());
}

// Polls until the build has ended; the scan of these small files takes milliseconds.
keyframe_index_builder::state wait_for_build(keyframe_index_builder& builder) {
  for (;;) {
    const auto state = builder.poll();
    if (state != keyframe_index_builder::state::building) return state;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST_F(FlvKeyframeIndex, BuilderScansOncePerFileOnItsOwnThread) {
  const std::string sealed = files_.write_protected("k.flv.frmv", flv_);
  keyframe_index_builder builder;
  EXPECT_EQ(builder.poll(), keyframe_index_builder::state::idle);
  builder.start(sealed, flv_.size());
  ASSERT_EQ(wait_for_build(builder), keyframe_index_builder::state::ready);
  EXPECT_EQ(builder.index()->keyframes(), expected_);
  EXPECT_EQ(builder.json(), builder.index()->to_json());

  // The same file again keeps the index; a file reopened as another one gets a scan of its own.
  builder.start(sealed, flv_.size());
  EXPECT_EQ(builder.poll(), keyframe_index_builder::state::ready);
  const std::string mp4 = fixture("keyframes.mp4");
  builder.start(mp4, std::filesystem::file_size(mp4));
  EXPECT_EQ(wait_for_build(builder), keyframe_index_builder::state::none);
  EXPECT_EQ(builder.json(), "");

  // Built ahead of need, a file with its own index is skipped until an index is asked for.
  const std::string indexed = fixture("keyframes-indexed.flv");
  keyframe_index_builder ahead;
  ahead.start(indexed, std::filesystem::file_size(indexed), true);
  ASSERT_EQ(wait_for_build(ahead), keyframe_index_builder::state::idle);
  ahead.start(indexed, std::filesystem::file_size(indexed));
  ASSERT_EQ(wait_for_build(ahead), keyframe_index_builder::state::ready);
  EXPECT_EQ(ahead.index()->keyframes().size(), expected_.size());
  // A file without one is scanned at once.
  keyframe_index_builder unindexed;
  unindexed.start(fixture("keyframes.flv"), flv_.size(), true);
  ASSERT_EQ(wait_for_build(unindexed), keyframe_index_builder::state::ready);
  EXPECT_EQ(unindexed.index()->keyframes(), expected_);

  keyframe_index_builder missing;
  missing.start(files_.path_of("missing.flv"), 0);
  EXPECT_EQ(wait_for_build(missing), keyframe_index_builder::state::none);
}

}  // namespace

}  // namespace clip::media
