#pragma once
#include <cstdint>
#include <optional>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// The movie header ("mvhd") of an ISO media file (MP4, F4V): the time scale and the duration of
// the whole presentation. Found by walking box headers only, from the top level into the movie
// box ("moov"), wherever it lies in the file.
struct Mp4MovieHeader {
  // Units per second of duration.
  std::uint32_t time_scale = 0;
  // Length of the presentation in time_scale units.
  std::uint64_t duration = 0;

  // The movie header of the media_size bytes read delivers; empty when there is none, or it is
  // cut short or damaged.
  static std::optional<Mp4MovieHeader> Read(const MediaReader& read, std::uint64_t media_size);
  // The duration in milliseconds; empty when the header leaves it unknown (a zero scale, a
  // fragmented file's zero, the all-ones "unknown", or beyond any real recording).
  std::optional<std::uint64_t> DurationMs() const;
};

}  // namespace clip::mediaformat
