#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clip::media {

// The keyframes of an FLV media, found by walking its tag headers: what a metadata tool would
// write into the file's own keyframe index, built without touching the file. One read per tag
// takes its 11-byte header, its first two payload bytes (a video tag's frame type, and whether an
// AVC or HEVC tag holds a picture or the decoder configuration) and, at its end, the 4-byte
// back-pointer; nothing else of the payload is read.
class flv_keyframe_index {
 public:
  // Reads up to length media bytes at offset into buffer; returns the bytes delivered, 0 at the
  // end of the media or on failure.
  using media_reader = std::function<std::uint32_t(std::uint64_t offset, std::uint8_t* buffer,
                                                   std::uint32_t length)>;

  // One keyframe tag: its timestamp and the media offset of its tag header.
  struct keyframe {
    // Tag timestamp in milliseconds.
    std::uint32_t time_ms = 0;
    // Media offset of the first byte of the tag header.
    std::uint64_t position = 0;
    bool operator==(const keyframe& other) const {
      return time_ms == other.time_ms && position == other.position;
    }
  };

  // Keyframes kept at most; beyond that (over 290 hours at one keyframe a second) the index ends,
  // so that a file of tiny keyframe tags cannot make it take gigabytes.
  static constexpr std::size_t kMaxKeyframes = std::size_t{1} << 20;

  // Walks the tags of the media_size bytes that read delivers. Empty when the media does not
  // start with an FLV header or cancel was set; otherwise the keyframes of every whole tag up to
  // the first damaged, truncated or unreadable one.
  static std::optional<flv_keyframe_index> scan(const media_reader& read, std::uint64_t media_size,
                                                const std::atomic<bool>* cancel = nullptr);

  // True when the media's first script tag is an onMetaData whose top-level properties include
  // "keyframes", the index a metadata tool writes. Reads the first tags and that script tag only.
  static bool has_own_index(const media_reader& read, std::uint64_t media_size);

  // The keyframes in file order, their times never decreasing.
  const std::vector<keyframe>& keyframes() const { return keyframes_; }
  // {"times":[seconds...],"positions":[offsets...]}, the shape of an onMetaData keyframe index.
  std::string to_json() const;

 private:
  std::vector<keyframe> keyframes_;
};

}  // namespace clip::media
