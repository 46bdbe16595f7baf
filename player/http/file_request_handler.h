#pragma once
#include <cstdint>
#include <string>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"

// Decides what a parsed request means: serves a file below the document root, or recognises a
// media request (a path carrying "?start=") and hands it back to the connection. Keeps no
// per-request state, so one handler may serve every connection.
class file_request_handler {
 public:
  // document_root is joined directly with the request path, which supplies the leading '/'.
  explicit file_request_handler(std::string document_root);

  // Answers request.uri. For an ordinary request fills reply (200 with the file, or a stock
  // 400/404). For a media request leaves reply untouched and sets is_media and start. In both
  // successful cases path receives the decoded path (query removed, "index.html" appended
  // after a trailing '/') and extension the text after its last point, if any.
  void handle_request(const http_request& request, http_reply& reply, std::string& extension,
                      std::int32_t& start, bool& is_media, std::string& path) const;

  // Decodes %XX escapes and '+' of a URI into out; false when a '%' escape is malformed.
  static bool url_decode(const std::string& in, std::string& out);

  // The value of a "?start=" text: atoi rules (white space, sign, digits up to the first other
  // byte, 0 without digits), saturating at the 32-bit limits instead of overflowing.
  static std::int32_t parse_start(const std::string& text);

 private:
  std::string document_root_;
};
