#pragma once
#include <cstdint>
#include <optional>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// The fields of one FLV tag header, and where the first tag starts.
struct FlvTagHeader {
  // Bytes of the file header that opens every FLV.
  static constexpr std::uint32_t kFileHeaderBytes = 9;
  // Bytes of one tag header.
  static constexpr std::uint32_t kBytes = 11;
  // Bytes of the back-pointer after each tag (and before the first).
  static constexpr std::uint32_t kBackPointerBytes = 4;
  // Tag types.
  static constexpr std::uint8_t kAudio = 8;
  static constexpr std::uint8_t kVideo = 9;
  static constexpr std::uint8_t kScript = 18;

  // Tag type; the filter flag and reserved bits above the low five are dropped.
  std::uint8_t type = 0;
  // Payload bytes after the header.
  std::uint32_t data_size = 0;
  // Timestamp in milliseconds, its extension byte included.
  std::uint32_t time_ms = 0;

  // The header in the kBytes bytes at bytes.
  static FlvTagHeader Parse(const std::uint8_t* bytes);
  // Media offset of the first tag after the file header and its zero back-pointer; empty when
  // the media does not start with an FLV header.
  static std::optional<std::uint64_t> FirstTagOffset(const MediaReader& read,
                                                     std::uint64_t media_size);
};

}  // namespace clip::mediaformat
