#pragma once
#include <cstddef>
#include <cstdint>

namespace clip::mediaformat {

// What plain media looks like from its first bytes.
enum class MediaKind {
  kUnknown,  // neither of the formats below
  kFlv,      // starts with the FLV signature "FLV"
  kMp4,      // starts with an ISO media box (MP4 and F4V share the format)
};

// Guesses the kind from the first count bytes of the media.
MediaKind SniffMediaKind(const std::uint8_t* bytes, std::size_t count);

// "FLV", "MP4/F4V" or "unknown".
const char* MediaKindName(MediaKind kind);

}  // namespace clip::mediaformat
