#pragma once
#include <cstdint>
#include <string>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"

namespace clip::http {

// Decides what a request for a file means: serves a file below the document root, or
// recognises a media request (a path carrying "?start=") and hands it back to the router. Keeps no
// per-request state, so one handler may serve every connection.
class file_request_handler {
 public:
  // document_root is joined directly with the request path, which supplies the leading '/'.
  explicit file_request_handler(std::string document_root);

  // What handle_request found beside the reply.
  struct outcome {
    // True for a media request: reply is left untouched.
    bool is_media = false;
    // The media offset of a media request.
    std::uint64_t start = 0;
    // The decoded path (query removed, "index.html" appended after a trailing '/').
    std::string path;
    // The text after the path's last point, if any.
    std::string extension;
  };

  // Answers request.uri. A request whose Host header names anything but the loopback
  // interface gets a stock 400. For an ordinary request fills reply (200 with the file, its
  // first piece in content and the rest in rest; a stock 400/404; 500 when the file cannot
  // be read). For a media request leaves reply untouched and says so. Path and extension
  // are given in both successful cases.
  outcome handle_request(const http_request& request, http_reply& reply) const;

  // False when the request's Host header names anything but the loopback interface
  // (127.0.0.1, localhost or [::1], with or without a port), or when it has two; true
  // without one. Every route of the server answers a false with a stock 400.
  static bool host_is_loopback(const http_request& request);

  // Decodes %XX escapes and '+' of a URI into out; false when a '%' escape is malformed.
  static bool url_decode(const std::string& in, std::string& out);

  // True for a request of the keyframe index of a media ("/player/<name>?index", with the
  // decoding and checks of every path): path receives the decoded path without the query.
  // handle_request answers such a request as a file, so callers that serve the index ask first.
  static bool take_index_request(const http_request& request, std::string& path);

  // The media offset of a "?start=" text: leading white space and a '+' skipped, then decimal
  // digits up to the first other byte (0 without digits) as an unsigned 64-bit value that
  // saturates instead of overflowing. A '-' gives the low 32 bits of the negative value,
  // itself saturating at the 32-bit limit.
  static std::uint64_t parse_start(const std::string& text);

 private:
  // Decodes the request URI into a path below the root; false for a malformed escape, a path
  // without a leading '/', or one holding "..". A trailing '/' names "index.html".
  static bool decode_request_path(const std::string& uri, std::string& path);
  // For a media request (a "?start=" in path) sets start, cuts the query off path and
  // returns true.
  static bool take_start_query(std::string& path, std::uint64_t& start);
  // The text after the last point of the path's last segment; empty when it has none.
  static std::string extension_of(const std::string& path);
  // Fills reply with the file at request_path below the root, or a stock 404.
  void serve_file(const std::string& request_path, const std::string& extension,
                  http_reply& reply) const;

  std::string document_root_;
};

}  // namespace clip::http
