#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// The video codec of an ISO media file (MP4, F4V) as RFC 6381 names it in a MIME type's codecs
// parameter ("avc1.64001F", "hvc1.1.6.L93.B0"), read from the sample description of its first
// video track wherever the movie box lies, so that a player can ask its engine before it plays
// a picture the engine cannot decode. The page reads the same names from the head it fetches
// (player/page/mp4-codecs.js) as well: it needs every track's codec, the sound's too, for Media
// Source, and a stream from any offset but 0 carries no announcement; this reader is what finds
// a movie box that lies beyond that head. Both give RFC 6381's string, so either leads the page
// to one verdict.
class Mp4VideoCodec {
 public:
  // Tracks looked at before giving up.
  static constexpr int kMaxTracks = 64;

  // The codec of the first video track of the media_size bytes read delivers: the sample entry's
  // type with the profile and level of its configuration for H.264 and HEVC, the type alone for
  // any other codec; empty for media without a movie box or a video track, or a damaged one.
  static std::optional<std::string> Read(const MediaReader& read, std::uint64_t media_size);
};

}  // namespace clip::mediaformat
