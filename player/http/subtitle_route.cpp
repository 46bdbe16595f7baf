/*
 * Recognises the two subtitle queries below the player folder and answers them from the media
 * registry. take_request decodes the URI and takes the media name between the folder and the
 * query, together with a track index or the list marker. answer looks that name up and builds a
 * WebVTT or JSON reply, or a stock 404.
 */
#include "player/http/subtitle_route.h"

#include <memory>
#include <string_view>

#include "player/http/file_request_handler.h"
#include "player/media/media_registry.h"

namespace clip::http {

namespace {

constexpr std::string_view kFolder = "/player/";
constexpr std::string_view kListQuery = "?subtitles";
constexpr std::string_view kQuery = "?subtitles=";

}  // namespace

bool subtitle_route::take_request(const http_request& request, std::string& name,
                                  std::size_t& index) {
  std::string path;
  if (!file_request_handler::url_decode(request.uri, path)) return false;
  // The list form must end the path exactly. "/player/ab?subtitles" matches and
  // "/player/ab?subtitlesx" does not. "?subtitles=1" never ends there either, so it falls through
  // to the indexed form below, and the name between folder and query must not be empty.
  const std::size_t list = path.find(kListQuery);
  if (list != std::string::npos && list + kListQuery.size() == path.size() &&
      path.compare(0, kFolder.size(), kFolder) == 0 && list > kFolder.size()) {
    name = path.substr(kFolder.size(), list - kFolder.size());
    index = kTrackList;
    return true;
  }
  const std::size_t query = path.find(kQuery);
  if (query == std::string::npos || path.compare(0, kFolder.size(), kFolder) != 0 ||
      query <= kFolder.size()) {
    return false;
  }
  // At most three digits are read, so stoul cannot overflow. For "/player/ab?subtitles=12" the
  // name is "ab" and the index 12.
  const std::string_view digits = std::string_view(path).substr(query + kQuery.size());
  if (digits.empty() || digits.size() > kMaxIndexDigits ||
      digits.find_first_not_of("0123456789") != std::string_view::npos) {
    // Still this route: a malformed index is answered, with a 404, rather than served as a file.
    index = static_cast<std::size_t>(-1);
  } else {
    index = std::stoul(std::string(digits));
  }
  name = path.substr(kFolder.size(), query - kFolder.size());
  return true;
}

void subtitle_route::answer(const std::string& name, std::size_t index, http_reply& reply) {
  std::shared_ptr<const std::string> text;
  // Only a bare name: "a/b" or "..\x" never names the current media.
  if (name.find_first_of("/\\") == std::string::npos && media::g_mediaRegistry != nullptr) {
    text = index == kTrackList ? media::g_mediaRegistry->subtitle_list(name)
                               : media::g_mediaRegistry->subtitles(name, index);
  }
  if (!text) {
    reply = stock_reply(status_code::not_found);
    return;
  }
  reply.status = status_code::ok;
  // All headers are replaced and any pending file rest is cleared, so nothing from an earlier use
  // of reply survives.
  reply.content = *text;
  reply.rest.reset();
  reply.headers = {{"Content-Type", index == kTrackList ? "application/json; charset=utf-8"
                                                        : "text/vtt; charset=utf-8"},
                   {"Content-Length", std::to_string(reply.content.size())},
                   {"Cache-Control", "no-store"}};
}

}  // namespace clip::http
