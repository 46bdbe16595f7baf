#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "player/http/http_request.h"

namespace clip::http {

// The single byte range a request asks for with "Range", resolved against the length of what a
// request without it would get. Only one range of bytes is served; everything else a client may
// send there is ignored, as the HTTP rules allow, and answered with the whole reply.
struct byte_range {
  // What the request's Range comes to.
  enum class verdict {
    whole,          // no usable Range: the whole reply (absent, malformed, several ranges, ...)
    partial,        // first..last, both within the length: a 206
    unsatisfiable,  // a range wholly past the end: a 416
  };

  // What to answer.
  verdict outcome = verdict::whole;
  // First byte of a partial reply.
  std::uint64_t first = 0;
  // Last byte of a partial reply, inclusive.
  std::uint64_t last = 0;

  // The Range of request for a reply of length bytes. A request with more than one Range header,
  // or with an If-Range (the server offers no validator it could match), gets the whole reply.
  static byte_range of_request(const http_request& request, std::uint64_t length);
  // One Range value: "bytes=A-B", "bytes=A-" or "bytes=-N" (unit compared without regard to
  // case, white space around the range allowed).
  static byte_range parse(std::string_view value, std::uint64_t length);
  // "bytes first-last/length" for a partial reply, "bytes */length" otherwise.
  std::string content_range(std::uint64_t length) const;
};

}  // namespace clip::http
