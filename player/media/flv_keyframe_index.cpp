#include "player/media/flv_keyframe_index.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace clip::media {

namespace {

constexpr std::uint32_t kFileHeaderBytes = 9;
constexpr std::uint32_t kTagHeaderBytes = 11;
constexpr std::uint32_t kBackPointerBytes = 4;
// What one read takes at the end of a tag: its back-pointer, the next tag's header and the first
// two payload bytes, which tell a keyframe from a decoder configuration.
constexpr std::uint32_t kStepBytes = kBackPointerBytes + kTagHeaderBytes + 2;

constexpr std::uint8_t kTagAudio = 8;
constexpr std::uint8_t kTagVideo = 9;
constexpr std::uint8_t kTagScript = 18;

// The cancel flag is looked at once per this many tags.
constexpr std::uint32_t kTagsPerCancelCheck = 4096;
// Tags looked at for the onMetaData script tag before giving up.
constexpr int kTagsBeforeMetadata = 8;

std::uint32_t big_endian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

// The fields of one tag header.
struct tag_header {
  std::uint8_t type = 0;
  std::uint32_t data_size = 0;
  std::uint32_t time_ms = 0;
};

tag_header parse_tag_header(const std::uint8_t* bytes) {
  tag_header tag;
  // The upper bits hold the filter flag and reserved bits; only the low five name the type.
  tag.type = bytes[0] & 0x1F;
  tag.data_size = big_endian(bytes + 1, 3);
  tag.time_ms = big_endian(bytes + 4, 3) | (std::uint32_t{bytes[7]} << 24);
  return tag;
}

// Reads exactly length bytes at offset, fewer only when the media ends; false on a short read
// inside the media.
bool read_exact(const flv_keyframe_index::media_reader& read, std::uint64_t media_size,
                std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length,
                std::uint32_t& got) {
  got = 0;
  if (offset >= media_size) return true;
  const std::uint32_t wanted =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(length, media_size - offset));
  while (got < wanted) {
    const std::uint32_t n = read(offset + got, buffer + got, wanted - got);
    if (n == 0 || n > wanted - got) return false;
    got += n;
  }
  return true;
}

// Offset of the first tag after the file header and its zero back-pointer; empty when the media
// does not start with an FLV header.
std::optional<std::uint64_t> first_tag_offset(const flv_keyframe_index::media_reader& read,
                                              std::uint64_t media_size) {
  std::array<std::uint8_t, kFileHeaderBytes> header{};
  std::uint32_t got = 0;
  if (!read_exact(read, media_size, 0, header.data(), kFileHeaderBytes, got) ||
      got < kFileHeaderBytes) {
    return std::nullopt;
  }
  if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V') return std::nullopt;
  const std::uint32_t data_offset = big_endian(header.data() + 5, 4);
  if (data_offset < kFileHeaderBytes) return std::nullopt;
  return std::uint64_t{data_offset} + kBackPointerBytes;
}

// True for a video tag whose first payload bytes say it carries a coded keyframe. The decoder
// configuration and end-of-sequence tags of AVC, HEVC and the extended codecs are flagged as
// keyframes too, but hold no picture to start decoding from.
bool is_keyframe_picture(const std::uint8_t* payload, std::uint32_t payload_bytes) {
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

// Skips one AMF0 value in a script tag's payload; false when it is malformed, runs past the end,
// or nests deeper than any metadata needs.
class amf0_skipper {
 public:
  amf0_skipper(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t position() const { return at_; }
  bool take(std::size_t bytes) {
    if (size_ - at_ < bytes) return false;
    at_ += bytes;
    return true;
  }
  bool read_u8(std::uint8_t& value) {
    if (at_ >= size_) return false;
    value = data_[at_++];
    return true;
  }
  bool read_be(int bytes, std::uint32_t& value) {
    if (size_ - at_ < static_cast<std::size_t>(bytes)) return false;
    value = big_endian(data_ + at_, bytes);
    at_ += static_cast<std::size_t>(bytes);
    return true;
  }
  // A property name: a 16-bit length and its bytes.
  bool read_key(std::string_view& key) {
    std::uint32_t length = 0;
    if (!read_be(2, length) || size_ - at_ < length) return false;
    key = std::string_view(reinterpret_cast<const char*>(data_ + at_), length);
    at_ += length;
    return true;
  }

  bool skip_value(int depth) {
    constexpr int kMaxDepth = 16;
    if (depth > kMaxDepth) return false;
    std::uint8_t marker = 0;
    if (!read_u8(marker)) return false;
    std::uint32_t length = 0;
    switch (marker) {
      case 0:  // number
        return take(8);
      case 1:  // boolean
        return take(1);
      case 2:  // string
        return read_be(2, length) && take(length);
      case 3:  // object
        return skip_properties(depth);
      case 5:  // null
      case 6:  // undefined
        return true;
      case 7:  // reference
        return take(2);
      case 8:  // ECMA array: a count that is only a hint, then properties as in an object
        return take(4) && skip_properties(depth);
      case 10:  // strict array
        if (!read_be(4, length)) return false;
        for (std::uint32_t i = 0; i < length; ++i) {
          if (!skip_value(depth + 1)) return false;
        }
        return true;
      case 11:  // date
        return take(10);
      case 12:  // long string
        return read_be(4, length) && take(length);
      default:
        return false;
    }
  }

  // Properties up to the empty name and object-end marker.
  bool skip_properties(int depth) {
    for (;;) {
      std::string_view key;
      if (!read_key(key)) return false;
      if (key.empty()) {
        std::uint8_t end = 0;
        return read_u8(end) && end == 9;
      }
      if (!skip_value(depth + 1)) return false;
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// True when an onMetaData payload has a top-level "keyframes" object.
bool metadata_has_keyframes(const std::uint8_t* data, std::size_t size) {
  amf0_skipper amf(data, size);
  std::uint8_t marker = 0;
  std::uint32_t length = 0;
  if (!amf.read_u8(marker) || marker != 2 || !amf.read_be(2, length)) return false;
  const std::size_t name_at = amf.position();
  if (!amf.take(length) ||
      std::string_view(reinterpret_cast<const char*>(data + name_at), length) != "onMetaData") {
    return false;
  }
  if (!amf.read_u8(marker)) return false;
  if (marker == 8) {
    if (!amf.take(4)) return false;
  } else if (marker != 3) {
    return false;
  }
  for (;;) {
    std::string_view key;
    if (!amf.read_key(key) || key.empty()) return false;
    if (key == "keyframes") {
      std::uint8_t value_marker = 0;
      return amf.read_u8(value_marker) && value_marker == 3;
    }
    if (!amf.skip_value(1)) return false;
  }
}

}  // namespace

std::optional<flv_keyframe_index> flv_keyframe_index::scan(const media_reader& read,
                                                           std::uint64_t media_size,
                                                           const std::atomic<bool>* cancel) {
  const std::optional<std::uint64_t> first = first_tag_offset(read, media_size);
  if (!first) return std::nullopt;

  flv_keyframe_index index;
  // step holds, from its offset kBackPointerBytes on, the header and first payload bytes of the
  // tag at `at`; the first tag has no back-pointer read with it.
  std::array<std::uint8_t, kStepBytes> step{};
  std::uint64_t at = *first;
  std::uint32_t got = 0;
  if (!read_exact(read, media_size, at, step.data() + kBackPointerBytes,
                  kStepBytes - kBackPointerBytes, got)) {
    return index;
  }
  std::uint32_t in_step = kBackPointerBytes + got;

  for (std::uint32_t tags = 0;; ++tags) {
    if (tags % kTagsPerCancelCheck == 0 && cancel != nullptr &&
        cancel->load(std::memory_order_relaxed)) {
      return std::nullopt;
    }
    if (in_step < kBackPointerBytes + kTagHeaderBytes) break;  // the media ends in a tag header
    const tag_header tag = parse_tag_header(step.data() + kBackPointerBytes);
    if (tag.type != kTagAudio && tag.type != kTagVideo && tag.type != kTagScript) break;
    // Checked against the media size before anything at the tag's end is read.
    const std::uint64_t tag_end = at + kTagHeaderBytes + tag.data_size;
    if (tag_end + kBackPointerBytes > media_size) break;

    const std::uint32_t payload_in_step = in_step - kBackPointerBytes - kTagHeaderBytes;
    const bool keyframe = tag.type == kTagVideo &&
                          is_keyframe_picture(step.data() + kBackPointerBytes + kTagHeaderBytes,
                                              std::min(payload_in_step, tag.data_size));

    if (!read_exact(read, media_size, tag_end, step.data(), kStepBytes, got) ||
        got < kBackPointerBytes) {
      break;
    }
    // A back-pointer that disagrees with the tag's size means the size or the bytes around it
    // are damaged; the tag is not trusted.
    if (big_endian(step.data(), 4) != kTagHeaderBytes + tag.data_size) break;

    // Times that go backwards come from damage or a spliced file; a seek table must be ordered.
    if (keyframe && (index.keyframes_.empty() || tag.time_ms >= index.keyframes_.back().time_ms)) {
      if (index.keyframes_.size() == kMaxKeyframes) break;
      index.keyframes_.push_back({tag.time_ms, at});
    }
    at = tag_end + kBackPointerBytes;
    in_step = got;
  }
  return index;
}

bool flv_keyframe_index::has_own_index(const media_reader& read, std::uint64_t media_size) {
  const std::optional<std::uint64_t> first = first_tag_offset(read, media_size);
  if (!first) return false;
  std::uint64_t at = *first;
  for (int i = 0; i < kTagsBeforeMetadata; ++i) {
    std::array<std::uint8_t, kTagHeaderBytes> header{};
    std::uint32_t got = 0;
    if (!read_exact(read, media_size, at, header.data(), kTagHeaderBytes, got) ||
        got < kTagHeaderBytes) {
      return false;
    }
    const tag_header tag = parse_tag_header(header.data());
    const std::uint64_t payload_at = at + kTagHeaderBytes;
    if (tag.data_size > media_size - payload_at) return false;
    if (tag.type == kTagScript) {
      // A tag's size field has 24 bits, so this buffer is at most 16 MiB.
      std::vector<std::uint8_t> payload(tag.data_size);
      if (tag.data_size != 0 &&
          (!read_exact(read, media_size, payload_at, payload.data(), tag.data_size, got) ||
           got < tag.data_size)) {
        return false;
      }
      if (metadata_has_keyframes(payload.data(), payload.size())) return true;
    }
    at = payload_at + tag.data_size + kBackPointerBytes;
  }
  return false;
}

std::string flv_keyframe_index::to_json() const {
  std::string times;
  std::string positions;
  times.reserve(keyframes_.size() * 10);
  positions.reserve(keyframes_.size() * 12);
  for (const keyframe& frame : keyframes_) {
    if (!times.empty()) {
      times += ',';
      positions += ',';
    }
    // Seconds with the milliseconds as exact decimals, trailing zeros dropped.
    times += std::to_string(frame.time_ms / 1000);
    if (const std::uint32_t ms = frame.time_ms % 1000; ms != 0) {
      std::string fraction = std::to_string(1000 + ms).substr(1);
      fraction.erase(fraction.find_last_not_of('0') + 1);
      times += '.';
      times += fraction;
    }
    positions += std::to_string(frame.position);
  }
  return "{\"times\":[" + times + "],\"positions\":[" + positions + "]}";
}

}  // namespace clip::media
