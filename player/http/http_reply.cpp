/*
 * Turns an http_reply into byte ranges for one gathered socket write, and builds canned replies.
 * Both go through entry_for, which looks a status up in a constant table of status lines and HTML
 * bodies; a code not in the table gets the 500 row. to_wire_buffers copies nothing, so the reply
 * must outlive the write, while the table lives as long as the process. stock_reply copies a table
 * body into the reply and derives Content-Length from that copy.
 */
#include "player/http/http_reply.h"

#include <cstddef>
#include <string_view>

namespace clip::http {

namespace {

// One table row: the code, its exact status line with the trailing CRLF, and the body stock_reply
// uses; 200 and 206 carry an empty body.
struct status_entry {
  status_code code;
  std::string_view line;
  std::string_view body;
};

// Status lines and stock bodies are constants, so wire buffers may point into them for the
// life of the process. The 204 body reads "204 Content" on purpose: clients compare the bytes.
constexpr status_entry kStatuses[] = {
    {status_code::ok, "HTTP/1.1 200 OK\r\n", ""},
    {status_code::created, "HTTP/1.1 201 Created\r\n",
     "<html><head><title>Created</title></head><body><h1>201 Created</h1></body></html>"},
    {status_code::accepted, "HTTP/1.1 202 Accepted\r\n",
     "<html><head><title>Accepted</title></head><body><h1>202 Accepted</h1></body></html>"},
    {status_code::no_content, "HTTP/1.1 204 No Content\r\n",
     "<html><head><title>No Content</title></head><body><h1>204 Content</h1></body></html>"},
    {status_code::partial_content, "HTTP/1.1 206 Partial Content\r\n", ""},
    {status_code::multiple_choices, "HTTP/1.1 300 Multiple Choices\r\n",
     "<html><head><title>Multiple Choices</title></head><body><h1>300 Multiple Choices</h1>"
     "</body></html>"},
    {status_code::moved_permanently, "HTTP/1.1 301 Moved Permanently\r\n",
     "<html><head><title>Moved Permanently</title></head><body><h1>301 Moved Permanently</h1>"
     "</body></html>"},
    {status_code::moved_temporarily, "HTTP/1.1 302 Moved Temporarily\r\n",
     "<html><head><title>Moved Temporarily</title></head><body><h1>302 Moved Temporarily</h1>"
     "</body></html>"},
    {status_code::not_modified, "HTTP/1.1 304 Not Modified\r\n",
     "<html><head><title>Not Modified</title></head><body><h1>304 Not Modified</h1></body></html>"},
    {status_code::bad_request, "HTTP/1.1 400 Bad Request\r\n",
     "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>"},
    {status_code::unauthorized, "HTTP/1.1 401 Unauthorized\r\n",
     "<html><head><title>Unauthorized</title></head><body><h1>401 Unauthorized</h1></body></html>"},
    {status_code::forbidden, "HTTP/1.1 403 Forbidden\r\n",
     "<html><head><title>Forbidden</title></head><body><h1>403 Forbidden</h1></body></html>"},
    {status_code::not_found, "HTTP/1.1 404 Not Found\r\n",
     "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>"},
    {status_code::range_not_satisfiable, "HTTP/1.1 416 Range Not Satisfiable\r\n",
     "<html><head><title>Range Not Satisfiable</title></head><body><h1>416 Range Not "
     "Satisfiable</h1></body></html>"},
    {status_code::unprocessable_content, "HTTP/1.1 422 Unprocessable Content\r\n",
     "<html><head><title>Unprocessable Content</title></head><body><h1>422 Unprocessable "
     "Content</h1></body></html>"},
    {status_code::internal_server_error, "HTTP/1.1 500 Internal Server Error\r\n",
     "<html><head><title>Internal Server Error</title></head><body><h1>500 Internal Server Error"
     "</h1></body></html>"},
    {status_code::not_implemented, "HTTP/1.1 501 Not Implemented\r\n",
     "<html><head><title>Not Implemented</title></head><body><h1>501 Not Implemented</h1>"
     "</body></html>"},
    {status_code::bad_gateway, "HTTP/1.1 502 Bad Gateway\r\n",
     "<html><head><title>Bad Gateway</title></head><body><h1>502 Bad Gateway</h1></body></html>"},
    {status_code::service_unavailable, "HTTP/1.1 503 Service Unavailable\r\n",
     "<html><head><title>Service Unavailable</title></head><body><h1>503 Service Unavailable"
     "</h1></body></html>"},
};

// Row of the 500 entry, the fallback of entry_for; the static_assert stops the build if a
// reordered table moves another status onto this row.
constexpr std::size_t kInternalServerErrorRow = 15;
static_assert(kStatuses[kInternalServerErrorRow].code == status_code::internal_server_error);

// Linear scan of the 19 rows, first match wins. Example: status_code(418) matches no row and is
// sent with the line "HTTP/1.1 500 Internal Server Error".
const status_entry& entry_for(status_code code) {
  for (const status_entry& entry : kStatuses) {
    if (entry.code == code) return entry;
  }
  return kStatuses[kInternalServerErrorRow];
}

// Constants with static storage, so buffers pointing at them stay valid for any write.
constexpr std::string_view kNameValueSeparator = ": ";
constexpr std::string_view kCrlf = "\r\n";

// Wraps the viewed bytes without copying; the buffer is valid only while those bytes are.
boost::asio::const_buffer buffer_of(std::string_view text) {
  return boost::asio::const_buffer(text.data(), text.size());
}

}  // namespace

// Headers are written exactly as stored; Content-Length is not added here. reply.rest is not part
// of these buffers, only content.
std::vector<boost::asio::const_buffer> to_wire_buffers(const http_reply& reply) {
  std::vector<boost::asio::const_buffer> buffers;
  // Four buffers per header (name, separator, value, CRLF) plus status line, blank line and body;
  // two headers give 11.
  buffers.reserve(reply.headers.size() * 4 + 3);
  buffers.push_back(buffer_of(entry_for(reply.status).line));
  for (const http_header& header : reply.headers) {
    buffers.push_back(buffer_of(header.name));
    buffers.push_back(buffer_of(kNameValueSeparator));
    buffers.push_back(buffer_of(header.value));
    buffers.push_back(buffer_of(kCrlf));
  }
  // The lone CRLF ends the header block; the body follows directly, and empty content gives a
  // zero-length buffer.
  buffers.push_back(buffer_of(kCrlf));
  buffers.push_back(buffer_of(reply.content));
  return buffers;
}

http_reply stock_reply(status_code status) {
  http_reply reply;
  reply.status = status;
  // A status missing from the table keeps its own value in reply.status but gets the 500 body, and
  // is still sent with the 500 line.
  reply.content = std::string(entry_for(status).body);
  reply.headers.push_back({"Content-Length", std::to_string(reply.content.size())});
  reply.headers.push_back({"Content-Type", "text/html"});
  return reply;
}

}  // namespace clip::http
