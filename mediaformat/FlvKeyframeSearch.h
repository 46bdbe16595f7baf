#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

#include "mediaformat/FlvKeyframeIndex.h"
#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// Finds the keyframe to start playing an FLV from for one time, without walking every tag: for
// media whose bytes are costly to reach (a file at an address), where FlvKeyframeIndex::Scan
// would read all of it. Bisects over the file in reads of kReadBytes: each read lands anywhere,
// finds a tag boundary there (a plausible tag header whose back-pointer matches its size) and
// reads the tag times after it. At most kMaxReads reads; when they run out, the latest keyframe
// found at or before the time is given, which still plays from before the time.
//
// Times are counted as FlvKeyframeIndex counts them: the first media tag's time as it stands, and
// on from there across the 2^32 ms wrap. Tag times are taken as never going back by more than the
// little that interleaved audio and video do, and the media as spanning less than 2^32 ms.
class FlvKeyframeSearch {
 public:
  // Bytes of one read.
  static constexpr std::uint32_t kReadBytes = 64 * 1024;
  // Reads one search makes at most.
  static constexpr int kMaxReads = 24;

  // The last keyframe at or before target_ms, or the first keyframe for a target before it.
  // duration_ms (0 when unknown) places the first guess. Empty when the media is no FLV or no
  // keyframe was found within the reads.
  static std::optional<FlvKeyframeIndex::Keyframe> Find(const MediaReader& read,
                                                        std::uint64_t media_size,
                                                        std::uint64_t target_ms,
                                                        std::uint64_t duration_ms = 0);

  // A sparse keyframe index: the keyframes found for count times spread evenly from the first
  // keyframe to the end (the last keyframe's time when duration_ms is 0), in file order, each
  // once. Stops early, with what it found, once cancel is set. Empty for media that is no FLV.
  static std::vector<FlvKeyframeIndex::Keyframe> Sample(const MediaReader& read,
                                                        std::uint64_t media_size,
                                                        std::uint64_t duration_ms,
                                                        std::uint32_t count,
                                                        const std::atomic<bool>* cancel = nullptr);
};

}  // namespace clip::mediaformat
