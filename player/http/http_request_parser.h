#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "player/http/http_request.h"

namespace clip::http {

// Verdict of the parser after the bytes it was given.
enum class parse_result {
  bad,         // the request is malformed (or larger than the parser accepts)
  good,        // a complete request line and header block have been read
  incomplete,  // more bytes are needed
};

// Incremental byte-at-a-time parser of an HTTP/1.x request line and header block. It never
// reads a body and performs no semantic checks; a request may arrive split at any byte.
class http_request_parser {
 public:
  // Largest request (request line and headers, line ends included) accepted; beyond it the
  // parser answers bad, so no client can make a connection hold unbounded memory.
  static constexpr std::size_t kMaxRequestBytes = 16 * 1024;

  // Starts in method_start.
  http_request_parser() = default;

  // Makes the parser ready for a new request.
  void reset();

  // Feeds [begin, end) into the state machine, filling request. Stops at the first byte that
  // yields good or bad and returns that verdict with the position just behind it; otherwise
  // returns incomplete with end. Bytes after that position are never examined.
  std::pair<parse_result, const char*> parse(http_request& request, const char* begin,
                                             const char* end);

 private:
  enum class state : std::uint8_t {
    method_start,
    method,
    uri,
    version_h,
    version_t1,
    version_t2,
    version_p,
    version_slash,
    major_start,
    major,
    minor_start,
    minor,
    newline_1,
    header_line_start,
    header_lws,
    header_name,
    space_before_value,
    header_value,
    newline_2,
    newline_3,
  };

  parse_result consume(http_request& request, char input);

  state state_ = state::method_start;
  std::size_t consumed_ = 0;
};

}  // namespace clip::http
