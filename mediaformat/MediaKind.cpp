#include "mediaformat/MediaKind.h"

#include <array>
#include <cstring>

namespace clip::mediaformat {

MediaKind SniffMediaKind(const std::uint8_t* bytes, std::size_t count) {
  if (bytes == nullptr) return MediaKind::kUnknown;
  if (count >= 3 && std::memcmp(bytes, "FLV", 3) == 0) return MediaKind::kFlv;
  // An ISO media file is a run of boxes: a 32-bit size, then a four-letter type. Files
  // normally open with "ftyp"; older writers start straight with the movie or the data.
  static constexpr std::array<const char*, 6> kFirstBoxTypes{"ftyp", "moov", "mdat",
                                                             "free", "skip", "wide"};
  if (count >= 8) {
    for (const char* type : kFirstBoxTypes) {
      if (std::memcmp(bytes + 4, type, 4) == 0) return MediaKind::kMp4;
    }
  }
  return MediaKind::kUnknown;
}

const char* MediaKindName(MediaKind kind) {
  switch (kind) {
    case MediaKind::kFlv:
      return "FLV";
    case MediaKind::kMp4:
      return "MP4/F4V";
    case MediaKind::kUnknown:
      break;
  }
  return "unknown";
}

}  // namespace clip::mediaformat
