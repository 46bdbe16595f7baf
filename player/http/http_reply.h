#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/buffer.hpp>

#include "player/http/http_header.h"

namespace clip::http {

class file_body;

// Reply status; the value is the numeric HTTP code. Any other 32-bit value may be stored and
// is sent as 500.
enum class status_code : std::int32_t {
  ok = 200,
  created = 201,
  accepted = 202,
  no_content = 204,
  partial_content = 206,
  multiple_choices = 300,
  moved_permanently = 301,
  moved_temporarily = 302,
  not_modified = 304,
  bad_request = 400,
  unauthorized = 401,
  forbidden = 403,
  not_found = 404,
  range_not_satisfiable = 416,
  unprocessable_content = 422,
  internal_server_error = 500,
  not_implemented = 501,
  bad_gateway = 502,
  service_unavailable = 503,
};

// One answer of the server. It must stay alive and unchanged while a write of its wire
// buffers is in flight, because those buffers point into it.
struct http_reply {
  // Status line to send.
  status_code status = status_code::ok;
  // Headers, written in this order.
  std::vector<http_header> headers;
  // Body; may be empty.
  std::string content;
  // The rest of a static file longer than one piece, sent after content piece by piece;
  // null when content is the whole body.
  std::shared_ptr<file_body> rest;
};

// Byte ranges for one gathered write: status line, each header, the empty line, the body.
// They point into the reply and into constant status lines; nothing is copied.
std::vector<boost::asio::const_buffer> to_wire_buffers(const http_reply& reply);

// A canned reply: the status, its fixed HTML body, and the headers "Content-Length" and
// "Content-Type: text/html" in that order. Unknown statuses get the 500 body.
http_reply stock_reply(status_code status);

}  // namespace clip::http
