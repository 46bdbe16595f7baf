#include "mediaformat/FlvKeyframeIndex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mediaformat/tests/MemoryMedia.h"

namespace clip::mediaformat {

namespace {

using Keyframe = FlvKeyframeIndex::Keyframe;

// keyframes.expected is ffprobe's list for keyframes.flv, so the expected index does not come
// from the code under test.
std::vector<Keyframe> ExpectedKeyframes() {
  std::ifstream in(std::string(CLIP_FLV_FIXTURES) + "/keyframes.expected");
  std::vector<Keyframe> frames;
  std::uint32_t time_ms = 0;
  std::uint64_t position = 0;
  while (in >> time_ms >> position) frames.push_back({time_ms, position});
  return frames;
}

std::optional<FlvKeyframeIndex> Scan(const MemoryMedia& media) {
  return FlvKeyframeIndex::Scan(media.Reader(), media.Size());
}

std::vector<Keyframe> First(const std::vector<Keyframe>& frames, std::size_t count) {
  return {frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(count)};
}

class FlvKeyframeIndexTest : public ::testing::Test {
 protected:
  const MemoryMedia flv_ = MemoryMedia::Fixture("keyframes.flv");
  const std::vector<Keyframe> expected_ = ExpectedKeyframes();
};

TEST_F(FlvKeyframeIndexTest, FindsTheKeyframesFfprobeListsInWholeAndPiecemealReads) {
  ASSERT_EQ(expected_.size(), 7u);
  for (const std::uint32_t piece : {0xFFFFFFFFu, 3u}) {
    const auto index = FlvKeyframeIndex::Scan(flv_.Reader(piece), flv_.Size());
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->Keyframes(), expected_);
  }
  // The last audio tag of the 8.2 s file starts a frame before its end.
  const auto index = Scan(flv_);
  EXPECT_GT(index->SpanMs(), 7900u);
  EXPECT_LE(index->SpanMs(), 8200u);
}

TEST_F(FlvKeyframeIndexTest, JsonHasTheShapeOfAMetadataIndex) {
  const auto index = Scan(flv_);
  ASSERT_TRUE(index.has_value());
  EXPECT_EQ(index->ToJson(),
            "{\"times\":[0,0.7,1.9,2.2,4,5.5,7.8],"
            "\"positions\":[407,5980,14962,19088,33768,46938,67011]}");
  EXPECT_EQ(FlvKeyframeIndex().ToJson(), "{\"times\":[],\"positions\":[]}");
}

// A cut file keeps every keyframe whose tag, back-pointer included, lies wholly before the cut.
TEST_F(FlvKeyframeIndexTest, TruncatedFileGivesTheKeyframesOfItsWholeTags) {
  struct CutCase {
    std::uint64_t at;
    std::size_t keyframes_kept;
  };
  const std::vector<CutCase> cases = {
      {expected_[3].position, 3},        // at a keyframe tag's first byte
      {expected_[3].position + 5, 3},    // inside its header
      {expected_[3].position + 400, 3},  // inside its payload
      {expected_[4].position - 2, 4},    // inside the back-pointer of the tag before keyframe 4
      {expected_[6].position, 6},
      {flv_.Size() - 1, 7},  // the last back-pointer is cut; the last keyframe is earlier
      {13, 0},               // the header and nothing else
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.at);
    const auto index = Scan(flv_.CutAt(c.at));
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->Keyframes(), First(expected_, c.keyframes_kept));
  }
}

// Damage stops the index before the first tag it touches; reads never run past the media.
TEST_F(FlvKeyframeIndexTest, CorruptedFileGivesTheKeyframesBeforeTheDamage) {
  struct DamageCase {
    const char* what;
    std::uint64_t offset;
    std::uint8_t value;
    std::size_t keyframes_kept;
  };
  const std::uint64_t k3 = expected_[3].position;
  const std::vector<DamageCase> cases = {
      {"tag type", k3, 0x42, 3},
      {"size grown past the media", k3 + 1, 0xFF, 3},
      {"size changed inside the media", k3 + 3, 0x00, 3},
      {"back-pointer", expected_[4].position - 1, 0x00, 4},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryMedia damaged = flv_;
    damaged.bytes[c.offset] = c.value;
    const auto index = Scan(damaged);
    ASSERT_TRUE(index.has_value());
    EXPECT_EQ(index->Keyframes(), First(expected_, c.keyframes_kept));
  }
}

TEST_F(FlvKeyframeIndexTest, MediaThatIsNotFlvHasNoIndex) {
  MemoryMedia bad_header_offset = flv_;
  bad_header_offset.bytes[8] = 3;  // a header that claims to be shorter than itself
  MemoryMedia random;
  std::mt19937 generator(3);
  for (int i = 0; i < 4096; ++i) random.bytes.push_back(static_cast<std::uint8_t>(generator()));
  const std::vector<std::pair<const char*, MemoryMedia>> cases = {
      {"mp4", MemoryMedia::Fixture("keyframes.mp4")}, {"empty", {}},
      {"signature only", {{'F', 'L', 'V'}}},          {"random", random},
      {"bad header size", bad_header_offset},
  };
  for (const auto& [what, media] : cases) {
    SCOPED_TRACE(what);
    EXPECT_FALSE(Scan(media).has_value());
  }
}

// The scan finds the keyframes of an indexed file too, at the positions the larger metadata
// moved them to.
TEST_F(FlvKeyframeIndexTest, IndexedFileGivesTheSameKeyframesShifted) {
  const MemoryMedia indexed = MemoryMedia::Fixture("keyframes-indexed.flv");
  const auto index = Scan(indexed);
  ASSERT_TRUE(index.has_value());
  ASSERT_EQ(index->Keyframes().size(), expected_.size());
  const std::uint64_t shift = indexed.Size() - flv_.Size();
  for (std::size_t i = 0; i < expected_.size(); ++i) {
    EXPECT_EQ(index->Keyframes()[i].time_ms, expected_[i].time_ms);
    EXPECT_EQ(index->Keyframes()[i].position, expected_[i].position + shift);
  }
}

// The fixture with every audio and video tag time moved on by start_ms, modulo 2^32, as a
// recording of a live source stamps them; the script tag keeps its 0.
MemoryMedia Restamped(const MemoryMedia& flv, std::uint32_t start_ms) {
  MemoryMedia moved = flv;
  std::vector<std::uint8_t>& b = moved.bytes;
  for (std::size_t at = 13; at + 11 <= b.size();) {
    const std::uint32_t size = (std::uint32_t{b[at + 1]} << 16) | (b[at + 2] << 8) | b[at + 3];
    if (b[at] == 8 || b[at] == 9) {
      const std::uint32_t old_ms =
          (std::uint32_t{b[at + 7]} << 24) | (b[at + 4] << 16) | (b[at + 5] << 8) | b[at + 6];
      const std::uint32_t ms = old_ms + start_ms;  // wraps as the 32 bits of a tag do
      b[at + 4] = static_cast<std::uint8_t>(ms >> 16);
      b[at + 5] = static_cast<std::uint8_t>(ms >> 8);
      b[at + 6] = static_cast<std::uint8_t>(ms);
      b[at + 7] = static_cast<std::uint8_t>(ms >> 24);
    }
    at += 11 + size + 4;
  }
  return moved;
}

// Tag times that start high run on past 2^31 and past the wrap at 2^32 without a keyframe lost,
// moved or out of order, and the span is the play time whatever the start.
TEST_F(FlvKeyframeIndexTest, TimesThatStartHighOrWrapRunOn) {
  const auto plain = Scan(flv_);
  ASSERT_TRUE(plain.has_value());
  ASSERT_EQ(plain->FirstTimeMs(), 0u);
  const std::uint64_t wrap = std::uint64_t{1} << 32;
  struct StartCase {
    const char* what;
    std::uint32_t start_ms;
  };
  const std::vector<StartCase> cases = {
      {"wraps between the keyframes at 4 s and 5.5 s", static_cast<std::uint32_t>(wrap - 5000)},
      {"wraps just after the first tag", static_cast<std::uint32_t>(wrap - 1)},
      {"passes 2^31 between the keyframes at 2.2 s and 4 s", (1u << 31) - 3000},
      {"starts at 2^31", 1u << 31},
  };
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto index = Scan(Restamped(flv_, c.start_ms));
    ASSERT_TRUE(index.has_value());
    std::vector<Keyframe> expected = expected_;
    for (Keyframe& frame : expected) frame.time_ms += c.start_ms;
    EXPECT_EQ(index->Keyframes(), expected);
    EXPECT_EQ(index->FirstTimeMs(), c.start_ms);
    EXPECT_EQ(index->SpanMs(), plain->SpanMs());
  }
  EXPECT_EQ(Scan(Restamped(flv_, static_cast<std::uint32_t>(wrap - 5000)))->ToJson(),
            "{\"times\":[4294962.296,4294962.996,4294964.196,4294964.496,4294966.296,"
            "4294967.796,4294970.096],"
            "\"positions\":[407,5980,14962,19088,33768,46938,67011]}");
}

TEST_F(FlvKeyframeIndexTest, CancelledScanGivesNoIndex) {
  const std::atomic<bool> cancel{true};
  EXPECT_FALSE(FlvKeyframeIndex::Scan(flv_.Reader(), flv_.Size(), &cancel).has_value());
}

}  // namespace

}  // namespace clip::mediaformat
