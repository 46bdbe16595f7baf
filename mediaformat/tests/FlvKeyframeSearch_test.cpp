#include "mediaformat/FlvKeyframeSearch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mediaformat/FlvKeyframeIndex.h"
#include "mediaformat/tests/MemoryMedia.h"

namespace clip::mediaformat {

namespace {

using Keyframe = FlvKeyframeIndex::Keyframe;

// Five minutes of 25 pictures a second, a keyframe every two seconds, with an audio tag after
// each picture, an AVC decoder configuration first and the first picture at 80 ms: tags from
// 2 KB to 9 KB and keyframes of 30 KB, one in ten of them larger than a read. Times start at
// start_ms as the 32-bit tag times hold them.
MemoryMedia Synthetic(std::uint32_t start_ms) {
  std::mt19937 random(7);
  MemoryMedia flv;
  auto& out = flv.bytes;
  out = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  const auto tag = [&out](std::uint8_t type, std::uint32_t ms, std::vector<std::uint8_t> head,
                          std::uint32_t size) {
    PutBigEndian(out, type, 1);
    PutBigEndian(out, size, 3);
    PutBigEndian(out, ms & 0xFFFFFF, 3);
    PutBigEndian(out, ms >> 24, 1);
    PutBigEndian(out, 0, 3);
    head.resize(size, 0x5A);
    out.insert(out.end(), head.begin(), head.end());
    PutBigEndian(out, 11 + size, 4);
  };
  tag(9, start_ms, {0x17, 0}, 40);  // decoder configuration: flagged key, no picture
  tag(8, start_ms, {0xAF, 0}, 7);
  for (std::uint32_t frame = 0; frame < 25 * 300; ++frame) {
    const std::uint32_t ms = start_ms + 80 + frame * 40;
    if (frame % 50 == 0) {
      tag(9, ms, {0x17, 1}, frame % 500 == 0 ? 100000 : 30000);
    } else {
      tag(9, ms, {0x27, 1}, static_cast<std::uint32_t>(2000 + random() % 7000));
    }
    tag(8, ms - 20, {0xAF, 1}, 400);
  }
  return flv;
}

// The keyframe a full scan says to start from for target_ms.
Keyframe Expected(const std::vector<Keyframe>& keyframes, std::uint64_t target_ms) {
  Keyframe pick = keyframes.front();
  for (const Keyframe& k : keyframes) {
    if (k.time_ms <= target_ms) pick = k;
  }
  return pick;
}

struct Counted {
  MediaReader reader;
  int calls = 0;
};

// Every target lands on the keyframe a full scan picks, within the reads allowed, with and
// without a play time for the first guess; the wrapped file counts on past 2^32 as the scan does.
TEST(FlvKeyframeSearchTest, FindsTheKeyframeAFullScanPicks) {
  const std::uint64_t wrap = std::uint64_t{1} << 32;
  for (const std::uint32_t start : {0u, static_cast<std::uint32_t>(wrap - 150000)}) {
    const MemoryMedia flv = Synthetic(start);
    const auto index = FlvKeyframeIndex::Scan(flv.Reader(), flv.Size());
    ASSERT_TRUE(index.has_value());
    const std::vector<Keyframe>& keyframes = index->Keyframes();
    ASSERT_EQ(keyframes.size(), 150u);
    const std::uint64_t first = keyframes.front().time_ms;
    const std::uint64_t last = keyframes.back().time_ms;
    const std::vector<std::uint64_t> targets = {
        start,               // before the first keyframe
        first,               // on it
        first + 1999,        // just before the second
        first + 2000,        // on the second
        first + 61001,       // early
        first + 150000,      // the middle (past the wrap in the wrapped file)
        first + 200000 - 1,  // just before a large keyframe
        first + 200000,      // on it
        last - 1,            // just before the last
        last + 1500,         // after the last keyframe, before the end
        last + 3600000,      // past the end
    };
    for (const std::uint64_t duration : {std::uint64_t{0}, std::uint64_t{300080}}) {
      for (const std::uint64_t target : targets) {
        int calls = 0;
        const MediaReader counted = [&](std::uint64_t offset, std::uint8_t* buffer,
                                        std::uint32_t length) {
          ++calls;
          return flv.Reader()(offset, buffer, length);
        };
        const auto found = FlvKeyframeSearch::Find(counted, flv.Size(), target, duration);
        SCOPED_TRACE("start " + std::to_string(start) + " target " + std::to_string(target) +
                     " duration " + std::to_string(duration));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, Expected(keyframes, target));
        // The file header's read, and the search's own.
        EXPECT_LE(calls, 1 + FlvKeyframeSearch::kMaxReads);
      }
    }
  }
}

// Damage in the middle: a target before it is found as before; one after it lands on a keyframe
// that exists, at or before the target, outside the damage, and at most one keyframe early.
TEST(FlvKeyframeSearchTest, DamagedRegionIsSteppedOver) {
  const MemoryMedia clean = Synthetic(0);
  const std::vector<Keyframe> keyframes =
      FlvKeyframeIndex::Scan(clean.Reader(), clean.Size())->Keyframes();
  MemoryMedia damaged = clean;
  const std::uint64_t from = clean.Size() / 2;
  const std::uint64_t to = from + 300000;
  std::mt19937 random(3);
  for (std::uint64_t at = from; at < to; ++at)
    damaged.bytes[at] = static_cast<std::uint8_t>(random());

  for (const std::uint64_t target : {60000u, 100000u, 200000u, 250000u, 299000u}) {
    SCOPED_TRACE(target);
    const auto found = FlvKeyframeSearch::Find(damaged.Reader(), damaged.Size(), target, 300080);
    ASSERT_TRUE(found.has_value());
    const Keyframe expected = Expected(keyframes, target);
    EXPECT_LE(found->time_ms, target);
    EXPECT_TRUE(found->position < from || found->position >= to);
    EXPECT_NE(std::find(keyframes.begin(), keyframes.end(), *found), keyframes.end());
    if (expected.position < from || expected.position > to + 200000) {
      EXPECT_EQ(*found, expected);
    }
  }
}

// The sparse index holds, for each of its times, the keyframe a full scan picks, each once, with
// the play time given and with the span found from the last keyframe.
TEST(FlvKeyframeSearchTest, SampleGivesTheScansKeyframesForEvenlySpreadTimes) {
  const MemoryMedia flv = Synthetic(0);
  const std::vector<Keyframe> keyframes =
      FlvKeyframeIndex::Scan(flv.Reader(), flv.Size())->Keyframes();
  for (const std::uint64_t duration : {std::uint64_t{0}, std::uint64_t{300080}}) {
    const std::uint64_t span = duration != 0 ? duration : keyframes.back().time_ms - 80;
    std::vector<Keyframe> expected;
    for (std::uint64_t i = 0; i < 16; ++i) {
      const Keyframe pick = Expected(keyframes, 80 + span / 16 * i);
      if (expected.empty() || pick.position > expected.back().position) expected.push_back(pick);
    }
    EXPECT_EQ(FlvKeyframeSearch::Sample(flv.Reader(), flv.Size(), duration, 16), expected);
  }
  std::atomic<bool> cancel{true};
  EXPECT_EQ(FlvKeyframeSearch::Sample(flv.Reader(), flv.Size(), 300080, 16, &cancel).size(), 1u);
}

TEST(FlvKeyframeSearchTest, MediaThatIsNotFlvOrHasNoKeyframeGivesNothing) {
  MemoryMedia not_flv;
  not_flv.bytes.assign(200000, 0x11);
  EXPECT_FALSE(FlvKeyframeSearch::Find(not_flv.Reader(), not_flv.Size(), 1000).has_value());
  EXPECT_TRUE(FlvKeyframeSearch::Sample(not_flv.Reader(), not_flv.Size(), 0, 16).empty());
  const MemoryMedia header_only = Synthetic(0).CutAt(13);
  EXPECT_FALSE(FlvKeyframeSearch::Find(header_only.Reader(), header_only.Size(), 1000).has_value());
}

}  // namespace
}  // namespace clip::mediaformat
