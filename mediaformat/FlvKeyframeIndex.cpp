#include "mediaformat/FlvKeyframeIndex.h"

#include <algorithm>
#include <array>
#include <utility>

#include "mediaformat/FlvTagHeader.h"

namespace clip::mediaformat {

namespace {

constexpr std::uint32_t kTagHeaderBytes = FlvTagHeader::kBytes;
constexpr std::uint32_t kBackPointerBytes = FlvTagHeader::kBackPointerBytes;
// What one read takes at the end of a tag: its back-pointer, the next tag's header and the first
// two payload bytes, which tell a keyframe from a decoder configuration.
constexpr std::uint32_t kStepBytes = kBackPointerBytes + kTagHeaderBytes + 2;

// Unwrapped times end the index beyond this.
constexpr std::int64_t kMaxTimeMs = std::int64_t{1} << 53;

// The cancel flag is looked at once per this many tags.
constexpr std::uint32_t kTagsPerCancelCheck = 4096;

}  // namespace

// True for a video tag whose first payload bytes say it carries a coded keyframe. The decoder
// configuration and end-of-sequence tags of AVC, HEVC and the extended codecs are flagged as
// keyframes too, but hold no picture to start decoding from.
bool FlvKeyframeIndex::IsKeyframePicture(const std::uint8_t* payload, std::uint32_t payload_bytes) {
  if (payload_bytes < 1) return false;
  const std::uint8_t first = payload[0];
  if ((first & 0x80) != 0) {
    // Extended header: frame type in bits 4-6, packet type in the low nibble (1 and 3 carry
    // coded frames).
    const std::uint8_t packet_type = first & 0x0F;
    return ((first >> 4) & 0x07) == 1 && (packet_type == 1 || packet_type == 3);
  }
  if ((first >> 4) != 1) return false;
  const std::uint8_t codec = first & 0x0F;
  constexpr std::uint8_t kCodecAvc = 7;
  constexpr std::uint8_t kCodecHevc = 12;
  if (codec == kCodecAvc || codec == kCodecHevc) {
    return payload_bytes >= 2 && payload[1] == 1;
  }
  return true;
}

std::optional<FlvKeyframeIndex> FlvKeyframeIndex::Scan(const MediaReader& read,
                                                       std::uint64_t media_size,
                                                       const std::atomic<bool>* cancel) {
  const std::optional<std::uint64_t> first = FlvTagHeader::FirstTagOffset(read, media_size);
  if (!first) return std::nullopt;

  FlvKeyframeIndex index;
  // step holds, from its offset kBackPointerBytes on, the header and first payload bytes of the
  // tag at `at`; the first tag has no back-pointer read with it.
  std::array<std::uint8_t, kStepBytes> step{};
  std::uint64_t at = *first;
  std::uint32_t got = 0;
  if (!ReadExact(read, media_size, at, step.data() + kBackPointerBytes,
                 kStepBytes - kBackPointerBytes, got)) {
    return index;
  }
  std::uint32_t in_step = kBackPointerBytes + got;
  // The unwrapped time of the latest media tag, and its time as the file holds it.
  bool timed = false;
  std::int64_t time = 0;
  std::uint32_t previous_ms = 0;

  for (std::uint32_t tags = 0;; ++tags) {
    if (tags % kTagsPerCancelCheck == 0 && cancel != nullptr &&
        cancel->load(std::memory_order_relaxed)) {
      return std::nullopt;
    }
    if (in_step < kBackPointerBytes + kTagHeaderBytes) break;  // the media ends in a tag header
    const FlvTagHeader tag = FlvTagHeader::Parse(step.data() + kBackPointerBytes);
    if (tag.type != FlvTagHeader::kAudio && tag.type != FlvTagHeader::kVideo &&
        tag.type != FlvTagHeader::kScript)
      break;
    // Checked against the media size before anything at the tag's end is read.
    const std::uint64_t tag_end = at + kTagHeaderBytes + tag.data_size;
    if (tag_end + kBackPointerBytes > media_size) break;

    const std::uint32_t payload_in_step = in_step - kBackPointerBytes - kTagHeaderBytes;
    const bool keyframe = tag.type == FlvTagHeader::kVideo &&
                          IsKeyframePicture(step.data() + kBackPointerBytes + kTagHeaderBytes,
                                            std::min(payload_in_step, tag.data_size));

    if (!ReadExact(read, media_size, tag_end, step.data(), kStepBytes, got) ||
        got < kBackPointerBytes) {
      break;
    }
    // A back-pointer that disagrees with the tag's size means the size or the bytes around it
    // are damaged; the tag is not trusted.
    if (BigEndian(step.data(), 4) != kTagHeaderBytes + tag.data_size) break;

    if (tag.type != FlvTagHeader::kScript) {
      if (!timed) {
        timed = true;
        index.first_time_ms_ = tag.time_ms;
        time = tag.time_ms;
      } else {
        // Interleaved audio and video step back a little at times; only a step of more than
        // 2^31 ms back is a wrap, and counts as the step forward it is.
        time += static_cast<std::int32_t>(tag.time_ms - previous_ms);
        // Damaged times could add up to anything over billions of tags; past 2^53 ms (285,000
        // years, and the last whole number a page's double holds) the index ends.
        if (time > kMaxTimeMs) break;
      }
      previous_ms = tag.time_ms;
      // Times that go backwards come from damage or a spliced file; a seek table must be
      // ordered. Below 0 lie tags stamped a little before a first tag stamped near 0.
      const bool ordered =
          time >= 0 && (index.keyframes_.empty() ||
                        static_cast<std::uint64_t>(time) >= index.keyframes_.back().time_ms);
      if (keyframe && ordered) {
        if (index.keyframes_.size() == kMaxKeyframes) break;
        index.keyframes_.push_back({static_cast<std::uint64_t>(time), at});
      }
      if (time > 0) {
        index.latest_time_ms_ = std::max(index.latest_time_ms_, static_cast<std::uint64_t>(time));
      }
    }
    at = tag_end + kBackPointerBytes;
    in_step = got;
  }
  return index;
}

FlvKeyframeIndex FlvKeyframeIndex::FromKeyframes(std::vector<Keyframe> keyframes) {
  FlvKeyframeIndex index;
  index.keyframes_ = std::move(keyframes);
  if (!index.keyframes_.empty()) {
    // Held to 32 bits without wrapping, so that the span is never read as nearly 2^32.
    index.first_time_ms_ = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(index.keyframes_.front().time_ms, 0xFFFFFFFFu));
    index.latest_time_ms_ = index.keyframes_.back().time_ms;
  }
  return index;
}

std::string FlvKeyframeIndex::ToJson() const {
  std::string times;
  std::string positions;
  times.reserve(keyframes_.size() * 10);
  positions.reserve(keyframes_.size() * 12);
  for (const Keyframe& frame : keyframes_) {
    if (!times.empty()) {
      times += ',';
      positions += ',';
    }
    // Seconds with the milliseconds as exact decimals, trailing zeros dropped.
    times += std::to_string(frame.time_ms / 1000);
    if (const std::uint64_t ms = frame.time_ms % 1000; ms != 0) {
      std::string fraction = std::to_string(1000 + ms).substr(1);
      fraction.erase(fraction.find_last_not_of('0') + 1);
      times += '.';
      times += fraction;
    }
    positions += std::to_string(frame.position);
  }
  return "{\"times\":[" + times + "],\"positions\":[" + positions + "]}";
}

}  // namespace clip::mediaformat
