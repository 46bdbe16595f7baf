#pragma once
#include <string>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"

namespace clip::http {

// "/player/<name>?damaged": whether reading the current media has met bytes that fail their
// check (a chunk of a password-sealed file that does not authenticate). The page asks after
// the engine's own playback failed, since the engine does not tell a refused request from a
// cut one: 422 when the media is damaged, 204 when nothing damaged was met, 404 for a name
// that is not the current media. Asking opens no stream; as any request, it ends a running one.
class damage_route {
 public:
  // True for a request of this route, with the media name taken from it.
  static bool take_request(const http_request& request, std::string& name);
  // Fills reply with the answer for name.
  static void answer(const std::string& name, http_reply& reply);
};

}  // namespace clip::http
