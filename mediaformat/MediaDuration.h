#pragma once
#include <cstdint>
#include <optional>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// The play time of media as its own headers state it, read from the first bytes and a few boxes
// or tags, never by walking the whole file.
class MediaDuration {
 public:
  // Milliseconds from an FLV's onMetaData "duration" or an MP4/F4V movie header; empty for other
  // media and when the headers do not say.
  static std::optional<std::uint64_t> FromHeaders(const MediaReader& read,
                                                  std::uint64_t media_size);
};

}  // namespace clip::mediaformat
