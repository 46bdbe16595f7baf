#pragma once
#include <string>

namespace clip::http {

// One header line of a request or a reply, bytes kept exactly as received or to be sent.
struct http_header {
  // Header name, case kept.
  std::string name;
  // Header value; for a request, everything after the single space that follows the colon.
  std::string value;
};

}  // namespace clip::http
