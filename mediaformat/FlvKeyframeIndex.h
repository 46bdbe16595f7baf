#pragma once
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// The keyframes of an FLV media, found by walking its tag headers: what a metadata tool would
// write into the file's own keyframe index, built without touching the file. One read per tag
// takes its 11-byte header, its first two payload bytes (a video tag's frame type, and whether an
// AVC or HEVC tag holds a picture or the decoder configuration) and, at its end, the 4-byte
// back-pointer; nothing else of the payload is read.
//
// Tag times are 32 bits of milliseconds that a recording (of a live source, say) may start
// anywhere in and that wrap to 0 after 2^32 ms. The index follows the time from the first audio
// or video tag on, taking each step as the signed 32-bit difference to the tag before, so a wrap
// goes on forward instead of back to 0 and a time past 2^31 is never read as negative. Script
// tags carry no media and are left out of that time.
class FlvKeyframeIndex {
 public:
  // One keyframe tag: its timestamp and the media offset of its tag header.
  struct Keyframe {
    // Tag time in milliseconds, unwrapped: the first media tag's time plus the time since it,
    // so past 2^32 after a wrap.
    std::uint64_t time_ms = 0;
    // Media offset of the first byte of the tag header.
    std::uint64_t position = 0;
    bool operator==(const Keyframe& other) const = default;
  };

  // Keyframes kept at most; beyond that (over 290 hours at one keyframe a second) the index ends,
  // so that a file of tiny keyframe tags cannot make it take gigabytes.
  static constexpr std::size_t kMaxKeyframes = std::size_t{1} << 20;

  // True for a video tag whose first payload_bytes payload bytes say it carries a coded keyframe,
  // not the decoder configuration or end of sequence that are flagged as keyframes too.
  static bool IsKeyframePicture(const std::uint8_t* payload, std::uint32_t payload_bytes);

  // Walks the tags of the media_size bytes that read delivers. Empty when the media does not
  // start with an FLV header or cancel was set; otherwise the keyframes of every whole tag up to
  // the first damaged, truncated or unreadable one.
  static std::optional<FlvKeyframeIndex> Scan(const MediaReader& read, std::uint64_t media_size,
                                              const std::atomic<bool>* cancel = nullptr);

  // An index of keyframes found otherwise than by a scan (by FlvKeyframeSearch, say), in file
  // order with times never decreasing; its span is the one they cover.
  static FlvKeyframeIndex FromKeyframes(std::vector<Keyframe> keyframes);

  // The keyframes in file order, their times never decreasing.
  const std::vector<Keyframe>& Keyframes() const { return keyframes_; }
  // Time of the first audio or video tag as it stands in the file; 0 when there is none.
  std::uint32_t FirstTimeMs() const { return first_time_ms_; }
  // Latest unwrapped time among the whole audio and video tags the scan walked.
  std::uint64_t LatestTimeMs() const { return latest_time_ms_; }
  // LatestTimeMs() less FirstTimeMs(): the play time of media whose metadata does not state it,
  // counted as a player counts it, from the first media tag.
  std::uint64_t SpanMs() const { return latest_time_ms_ - first_time_ms_; }
  // {"times":[seconds...],"positions":[offsets...]}, the shape of an onMetaData keyframe index,
  // with the unwrapped times: they grow with the positions even across a wrap.
  std::string ToJson() const;

 private:
  std::vector<Keyframe> keyframes_;
  std::uint32_t first_time_ms_ = 0;
  std::uint64_t latest_time_ms_ = 0;
};

}  // namespace clip::mediaformat
