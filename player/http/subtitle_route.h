#pragma once
#include <cstddef>
#include <string>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"

namespace clip::http {

// "/player/<name>?subtitles=<i>": subtitle track i of the current media as WebVTT, and
// "/player/<name>?subtitles": the list of those tracks ({"tracks": [name, ...]}, JSON), for a
// page that no program tells (a browser watching through `cliptool serve`). The texts come
// from the media registry, where the player put the subtitle files it found beside the
// current media; any other name, index or file is a 404, so no other file of the folder can
// be read this way.
class subtitle_route {
 public:
  // Longest index text read; a media has at most a few tracks.
  static constexpr std::size_t kMaxIndexDigits = 3;
  // The index take_request gives for the list of tracks.
  static constexpr std::size_t kTrackList = static_cast<std::size_t>(-2);

  // True for a request of this route, with the media name and track index taken from it.
  static bool take_request(const http_request& request, std::string& name, std::size_t& index);
  // Fills reply with the track (200, text/vtt in UTF-8) or a stock 404.
  static void answer(const std::string& name, std::size_t index, http_reply& reply);
};

}  // namespace clip::http
