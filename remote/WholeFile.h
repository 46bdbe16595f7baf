#pragma once
#include <cstddef>
#include <string>

namespace clip::remote {

// A small file read whole, from the local disk or an http(s) address (through
// RemoteByteSource, so with the same certificates, redirects and retries as the lessons),
// never more than a bound: a file larger than it is refused before its bytes are read.
class WholeFile {
 public:
  // The bytes of path into bytes; false with error (a sentence for the viewer) when it cannot
  // be read or is larger than max_bytes.
  static bool Read(const std::string& path, std::size_t max_bytes, std::string* bytes,
                   std::string* error);
};

}  // namespace clip::remote
