/*
 * Recognises "/player/<name>?damaged" requests and answers them from the media registry:
 * take_request decodes the URI and cuts out the name, and answer borrows the registry's source
 * only long enough to read its damage flag.
 */
#include "player/http/damage_route.h"

#include <string_view>

#include "player/http/file_request_handler.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/media_registry.h"

namespace clip::http {

namespace {

constexpr std::string_view kFolder = "/player/";
constexpr std::string_view kQuery = "?damaged";

}  // namespace

bool damage_route::take_request(const http_request& request, std::string& name) {
  std::string path;
  if (!file_request_handler::url_decode(request.uri, path)) return false;
  // The "<=" refuses an empty name: "/player/?damaged" is exactly folder plus query.
  if (path.size() <= kFolder.size() + kQuery.size() ||
      path.compare(0, kFolder.size(), kFolder) != 0 ||
      path.compare(path.size() - kQuery.size(), kQuery.size(), kQuery) != 0) {
    return false;
  }
  // "/player/a.mp4?damaged" gives "a.mp4".
  name = path.substr(kFolder.size(), path.size() - kFolder.size() - kQuery.size());
  return true;
}

void damage_route::answer(const std::string& name, http_reply& reply) {
  media::decrypting_media_source* source = nullptr;
  // Only a bare name: "a/b", "..\x" or a name with another query never names the current media.
  if (name.find_first_of("/\\?") == std::string::npos && media::g_mediaRegistry != nullptr) {
    // The registry keys requests by backslash paths ("\player\<name>").
    source = media::g_mediaRegistry->acquire("\\player\\" + name);
  }
  if (source == nullptr) {
    reply = stock_reply(status_code::not_found);
    return;
  }
  const bool damaged = source->damage_found();
  // The source is released before any reply is chosen, so neither the 422 nor the 204 path keeps
  // it acquired.
  media::g_mediaRegistry->release(source);
  if (damaged) {
    reply = stock_reply(status_code::unprocessable_content);
    return;
  }
  reply.status = status_code::no_content;
  reply.content.clear();
  // Resetting rest keeps a file body left in reply from being written after this empty 204.
  reply.rest.reset();
  reply.headers = {{"Cache-Control", "no-store"}};
}

}  // namespace clip::http
