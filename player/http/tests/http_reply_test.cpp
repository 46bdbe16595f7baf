/*
 * Tests that `http_reply` values become the right bytes on the wire. `stock_reply` builds a reply
 * for a status code with an HTML body and exactly two headers, Content-Length and Content-Type.
 * `to_wire_buffers` lays out the status line, each header and the content as a sequence of buffers
 * for one gathered write. The local `wire` helper joins those buffers so each test can compare the
 * exact text. Codes outside the known table go out as 500. The buffers point into the reply's own
 * strings, so the reply must outlive the write.
 */
#include "player/http/http_reply.h"

#include <gtest/gtest.h>

#include <string>

namespace clip::http {

namespace {

// The bytes one gathered write of the reply puts on the wire.
std::string wire(const http_reply& reply) {
  std::string bytes;
  // Appends every buffer in order, so the result is exactly what a gathered write of these buffers
  // would send.
  for (const boost::asio::const_buffer& b : to_wire_buffers(reply)) {
    bytes.append(static_cast<const char*>(b.data()), b.size());
  }
  return bytes;
}

TEST(HttpReply, StockRepliesOnTheWire) {
  EXPECT_EQ(
      wire(stock_reply(status_code::not_found)),
      "HTTP/1.1 404 Not Found\r\n"
      "Content-Length: 85\r\n"
      "Content-Type: text/html\r\n"
      "\r\n"
      "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>");
  EXPECT_EQ(
      wire(stock_reply(status_code::bad_request)),
      "HTTP/1.1 400 Bad Request\r\n"
      "Content-Length: 89\r\n"
      "Content-Type: text/html\r\n"
      "\r\n"
      "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>");
  // A 200 stock reply has an empty body, so its Content-Length is 0.
  EXPECT_EQ(wire(stock_reply(status_code::ok)),
            "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nContent-Type: text/html\r\n\r\n");
}

TEST(HttpReply, StatusLinesAndStockBodies) {
  struct row {
    int code;
    const char* line;
    const char* heading;
  };
  const row rows[] = {
      {201, "HTTP/1.1 201 Created\r\n", "<h1>201 Created</h1>"},
      {202, "HTTP/1.1 202 Accepted\r\n", "<h1>202 Accepted</h1>"},
      {204, "HTTP/1.1 204 No Content\r\n", "<h1>204 Content</h1>"},
      {300, "HTTP/1.1 300 Multiple Choices\r\n", "<h1>300 Multiple Choices</h1>"},
      {301, "HTTP/1.1 301 Moved Permanently\r\n", "<h1>301 Moved Permanently</h1>"},
      {302, "HTTP/1.1 302 Moved Temporarily\r\n", "<h1>302 Moved Temporarily</h1>"},
      {304, "HTTP/1.1 304 Not Modified\r\n", "<h1>304 Not Modified</h1>"},
      {401, "HTTP/1.1 401 Unauthorized\r\n", "<h1>401 Unauthorized</h1>"},
      {403, "HTTP/1.1 403 Forbidden\r\n", "<h1>403 Forbidden</h1>"},
      {416, "HTTP/1.1 416 Range Not Satisfiable\r\n", "<h1>416 Range Not Satisfiable</h1>"},
      {422, "HTTP/1.1 422 Unprocessable Content\r\n", "<h1>422 Unprocessable Content</h1>"},
      {500, "HTTP/1.1 500 Internal Server Error\r\n", "<h1>500 Internal Server Error</h1>"},
      {501, "HTTP/1.1 501 Not Implemented\r\n", "<h1>501 Not Implemented</h1>"},
      {502, "HTTP/1.1 502 Bad Gateway\r\n", "<h1>502 Bad Gateway</h1>"},
      {503, "HTTP/1.1 503 Service Unavailable\r\n", "<h1>503 Service Unavailable</h1>"},
      // Codes outside the table are sent as 500, with the 500 body.
      {0, "HTTP/1.1 500 Internal Server Error\r\n", "<h1>500 Internal Server Error</h1>"},
      {207, "HTTP/1.1 500 Internal Server Error\r\n", "<h1>500 Internal Server Error</h1>"},
  };
  for (const row& r : rows) {
    const http_reply reply = stock_reply(static_cast<status_code>(r.code));
    EXPECT_EQ(static_cast<int>(reply.status), r.code);
    // Every stock reply has two headers, Content-Length first; its value must match the body size,
    // for example 85 for the 404 page above.
    ASSERT_EQ(reply.headers.size(), 2u);
    EXPECT_EQ(reply.headers[0].name, "Content-Length");
    EXPECT_EQ(reply.headers[0].value, std::to_string(reply.content.size()));
    EXPECT_EQ(reply.headers[1].name, "Content-Type");
    EXPECT_EQ(reply.headers[1].value, "text/html");
    EXPECT_NE(reply.content.find(r.heading), std::string::npos) << r.code;
    // `rfind` with position 0 only checks whether the wire text begins with the expected status
    // line.
    EXPECT_EQ(wire(reply).rfind(r.line, 0), 0u) << r.code;
  }
}

TEST(HttpReply, ReplyWithoutHeadersAndEmptyValues) {
  http_reply reply;
  reply.content = "body";
  // With no headers, the status line is followed directly by the blank line, and the content comes
  // right after "\r\n\r\n".
  EXPECT_EQ(wire(reply), "HTTP/1.1 200 OK\r\n\r\nbody");

  // 999 is outside the table, so even a hand-built reply goes out as 500. A header with an empty
  // value still gets its ": " and line end.
  reply.status = static_cast<status_code>(999);
  reply.headers = {{"X-Empty", ""}, {"Accept-Ranges", "bytes"}};
  EXPECT_EQ(wire(reply),
            "HTTP/1.1 500 Internal Server Error\r\nX-Empty: \r\nAccept-Ranges: bytes\r\n\r\nbody");
}

// The write must go out of the reply's own storage: the buffers alias it.
TEST(HttpReply, BuffersPointIntoTheReply) {
  http_reply reply;
  reply.headers = {{"Content-Type", "video/x-flv"}};
  reply.content = std::string(100000, 'm');
  const auto buffers = to_wire_buffers(reply);
  // Seven buffers for one header: status line, header name, separator, value, line end, blank line
  // and content. That is why the name, value and content sit at indices 1, 3 and 6.
  ASSERT_EQ(buffers.size(), 7u);
  EXPECT_EQ(buffers[1].data(), reply.headers[0].name.data());
  EXPECT_EQ(buffers[3].data(), reply.headers[0].value.data());
  EXPECT_EQ(buffers[6].data(), reply.content.data());
  EXPECT_EQ(buffers[6].size(), reply.content.size());
  // Status lines are process-wide constants, shared between replies.
  EXPECT_EQ(to_wire_buffers(http_reply{}).front().data(), buffers.front().data());
}

}  // namespace

}  // namespace clip::http
