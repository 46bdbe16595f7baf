/*
 * Maps one parsed request to the server's next step: a reply written at once, a media stream, or a
 * keyframe index to build first. The routes are tried in a fixed order (the refusal, then the
 * index, subtitle, damage and file routes), and the first that takes the request decides. Only the
 * file handler's outcome can become a media stream.
 */
#include "player/http/request_router.h"

#include <cstddef>
#include <utility>

#include "player/http/damage_route.h"
#include "player/http/file_request_handler.h"
#include "player/http/subtitle_route.h"

namespace clip::http {

routed_request request_router::route(parse_result parsed, const http_request& request) const {
  if (parsed == parse_result::bad || !file_request_handler::host_is_loopback(request)) {
    return ready_reply{answered_by::refusal, stock_reply(status_code::bad_request)};
  }
  if (std::string path; file_request_handler::take_index_request(request, path)) {
    return keyframe_index{std::move(path)};
  }
  std::string name;
  std::size_t index = 0;
  if (subtitle_route::take_request(request, name, index)) {
    ready_reply answer{
        index == subtitle_route::kTrackList ? answered_by::subtitle_list : answered_by::subtitles,
        {}};
    subtitle_route::answer(name, index, answer.reply);
    return answer;
  }
  if (std::string damaged; damage_route::take_request(request, damaged)) {
    ready_reply answer{answered_by::damage, {}};
    damage_route::answer(damaged, answer.reply);
    return answer;
  }
  ready_reply answer{answered_by::file, {}};
  file_request_handler::outcome handled = files_.handle_request(request, answer.reply);
  // For media the reply filled by the handler is dropped, and the connection gets only the path
  // and the start offset.
  if (handled.is_media) return media_stream{std::move(handled.path), handled.start};
  return answer;
}

}  // namespace clip::http
