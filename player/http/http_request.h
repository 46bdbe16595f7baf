#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "player/http/http_header.h"

namespace clip::http {

// One parsed request line and header block; filled in place by http_request_parser.
struct http_request {
  // Request method as received, e.g. "GET"; any token is accepted.
  std::string method;
  // Request target as received, still URL-encoded, query included.
  std::string uri;
  // Digits after "HTTP/" up to the point.
  std::int32_t version_major = 0;
  // Digits after the point.
  std::int32_t version_minor = 0;
  // Header lines in arrival order; duplicates are kept.
  std::vector<http_header> headers;
};

}  // namespace clip::http
