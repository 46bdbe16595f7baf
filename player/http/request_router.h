#pragma once
#include <cstdint>
#include <string>
#include <variant>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"
#include "player/http/http_request_parser.h"

namespace clip::http {

class file_request_handler;

// Who answered a request that is answered at once.
enum class answered_by { refusal, file, subtitles, subtitle_list, damage };

// A reply ready to be written: a refusal (400), a file below the root or its stock error, or
// one of the routes beside the media (subtitles, their list, the damage query).
struct ready_reply {
  answered_by by = answered_by::refusal;
  http_reply reply;
};

// A media request: the stream of the media at path from the media offset start.
struct media_stream {
  std::string path;
  std::uint64_t start = 0;
};

// A request of the keyframe index of the media at path, answered once the index is built.
struct keyframe_index {
  std::string path;
};

// What one request asks of the server.
using routed_request = std::variant<ready_reply, media_stream, keyframe_index>;

// Turns a parsed request into what the server does with it; the connection only reads, asks
// and writes. The method is not looked at. The Host check comes before any route, so that no
// answer reaches a page of another site; the routes' answers come from the media registry
// through the process-wide pointer. Keeps no per-request state.
class request_router {
 public:
  // files serves what no other route takes; it must outlive the router.
  explicit request_router(const file_request_handler& files) : files_(files) {}

  // The answer to request as the parser left it (parsed: complete or bad).
  routed_request route(parse_result parsed, const http_request& request) const;

 private:
  const file_request_handler& files_;
};

}  // namespace clip::http
