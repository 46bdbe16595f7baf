#include "player/http/file_request_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "player/http/file_body.h"
#include "player/http/mime_types.h"

namespace clip::http {

namespace {

constexpr std::string_view kStartQuery = "?start=";
constexpr std::string_view kEndQuery = "&end=";

// Closes the descriptor it was given on every path out of the reader.
class file_descriptor {
 public:
  explicit file_descriptor(int fd) : fd_(fd) {}
  ~file_descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  file_descriptor(const file_descriptor&) = delete;
  file_descriptor& operator=(const file_descriptor&) = delete;
  int get() const { return fd_; }
  // Hands the descriptor over; the object no longer closes it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// Opens the regular file that name leads to, provided it lies inside root once both are
// resolved: a symbolic link under the root that leads out of it (to /proc/self/environ, say)
// is refused like a missing file. Anything that is not a regular file (a directory, a device
// or pipe, a name with an embedded NUL) is refused too. -1 when refused.
int open_inside_root(const std::string& root, const std::string& name, std::uint64_t& size) {
  if (name.find('\0') != std::string::npos) return -1;
  const std::unique_ptr<char, decltype(&std::free)> resolved_root(::realpath(root.c_str(), nullptr),
                                                                  &std::free);
  const std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(name.c_str(), nullptr),
                                                             &std::free);
  if (!resolved_root || !resolved) return -1;
  std::string inside = resolved_root.get();
  if (inside.back() != '/') inside += '/';
  if (std::string_view(resolved.get()).substr(0, inside.size()) != inside) return -1;

  // The resolved name holds no links; O_NOFOLLOW refuses a link put in place of its last
  // part after it was resolved. O_NONBLOCK keeps a named pipe from blocking the I/O thread in
  // open(); it does not change reads of a regular file.
  file_descriptor file(
      ::open(resolved.get(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat info {};
  if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  size = static_cast<std::uint64_t>(info.st_size);
  return file.release();
}

// Reads from fd until piece is full or the file ends; false on a read error.
bool read_piece(int fd, std::string& piece) {
  std::size_t filled = 0;
  while (filled < piece.size()) {
    const ssize_t n = ::read(fd, piece.data() + filled, piece.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  piece.resize(filled);
  return true;
}

// True for a Host value naming this machine's loopback interface, with or without a port.
bool names_loopback(std::string_view host) {
  std::string_view name = host;
  std::string_view port;
  const std::size_t colon = host.front() == '[' ? host.find("]:") : host.find(':');
  if (colon != std::string_view::npos) {
    const std::size_t port_start = host.find(':', colon);
    name = host.substr(0, port_start);
    port = host.substr(port_start + 1);
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string_view::npos) {
      return false;
    }
  }
  return name == "127.0.0.1" || name == "[::1]" || equals_ignoring_case(name, "localhost");
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// A page of any other site can make the browser send requests here under a name of its own
// (DNS rebinding) and read the answers; only requests for the loopback names are served.
// Browsers always send the header, so a request without one (a raw tool) is served.
bool file_request_handler::host_is_loopback(const http_request& request) {
  const http_header* host = nullptr;
  for (const http_header& header : request.headers) {
    if (!equals_ignoring_case(header.name, "Host")) continue;
    if (host != nullptr) return false;  // two Host headers are never honest
    host = &header;
  }
  if (host == nullptr) return true;
  const std::string_view value = trimmed(host->value);
  return !value.empty() && names_loopback(value);
}

file_request_handler::file_request_handler(std::string document_root)
    : document_root_(std::move(document_root)) {}

bool file_request_handler::url_decode(const std::string& in, std::string& out) {
  out.clear();
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      if (i + 3 > in.size()) return false;
      // Formatted hexadecimal extraction on purpose: it skips leading white space, takes a
      // sign, and stops at the first non-digit, so "%1z" is the byte 1 and the z is dropped.
      std::istringstream digits(in.substr(i + 1, 2));
      int value = 0;
      if (!(digits >> std::hex >> value)) return false;
      out.push_back(static_cast<char>(value & 0xFF));
      i += 2;
    } else if (in[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(in[i]);
    }
  }
  return true;
}

std::uint64_t file_request_handler::parse_start(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const auto digit = static_cast<std::uint64_t>(text[i] - '0');
    magnitude = magnitude > (kLargest - digit) / 10 ? kLargest : magnitude * 10 + digit;
  }
  if (!negative) return magnitude;
  // The page never sends a sign; a negative value keeps its 32-bit meaning, an offset
  // between 2^31 and 2^32 - 1.
  constexpr std::uint64_t kLowest32 = std::uint64_t{1} << 31;
  const std::uint64_t clamped = magnitude > kLowest32 ? kLowest32 : magnitude;
  return static_cast<std::uint32_t>(0 - clamped);
}

file_request_handler::outcome file_request_handler::handle_request(const http_request& request,
                                                                   http_reply& reply) const {
  outcome out;
  std::string request_path;
  if (!host_is_loopback(request) || !decode_request_path(request.uri, request_path)) {
    reply = stock_reply(status_code::bad_request);
    return out;
  }
  out.is_media = take_start_query(request_path, out.start);
  out.extension = extension_of(request_path);
  out.path = request_path;
  if (!out.is_media) serve_file(request_path, out.extension, reply);
  return out;
}

bool file_request_handler::decode_request_path(const std::string& uri, std::string& path) {
  if (!url_decode(uri, path) || path.empty() || path.front() != '/' ||
      path.find("..") != std::string::npos) {
    return false;
  }
  if (path.back() == '/') path += "index.html";
  return true;
}

bool file_request_handler::take_start_query(std::string& path, std::uint64_t& start) {
  const std::size_t query = path.find(kStartQuery);
  if (query == std::string::npos) return false;
  const std::size_t value_begin = query + kStartQuery.size();
  const std::size_t end_query = path.find(kEndQuery);
  // The "&end=" value is not read: a stream always runs to the end of the media.
  const std::size_t value_length = end_query == std::string::npos || end_query < value_begin
                                       ? std::string::npos
                                       : end_query - value_begin;
  start = parse_start(path.substr(value_begin, value_length));
  path.resize(query);
  return true;
}

std::string file_request_handler::extension_of(const std::string& path) {
  const std::size_t last_slash = path.rfind('/');
  const std::size_t last_dot = path.rfind('.');
  if (last_dot != std::string::npos && (last_slash == std::string::npos || last_dot > last_slash)) {
    return path.substr(last_dot + 1);
  }
  return {};
}

void file_request_handler::serve_file(const std::string& request_path, const std::string& extension,
                                      http_reply& reply) const {
  std::uint64_t size = 0;
  file_descriptor file(open_inside_root(document_root_, document_root_ + request_path, size));
  if (file.get() < 0) {
    reply = stock_reply(status_code::not_found);
    return;
  }
  // The reply carries the first piece; a longer file follows piece by piece as the client
  // takes it, so no reply holds more than one piece in memory whatever the file's size.
  std::string content(file_body::kPieceBytes, '\0');
  if (!read_piece(file.get(), content)) {
    reply = stock_reply(status_code::internal_server_error);
    return;
  }
  // A file that ends within the first piece is sent as read, whatever its size was a moment
  // ago; a longer one is announced at its size, and a reply whose file then ends early is
  // cut short rather than completed.
  std::uint64_t length = content.size();
  std::shared_ptr<file_body> rest;
  if (content.size() == file_body::kPieceBytes && size > content.size()) {
    length = size;
    rest = std::make_shared<file_body>(file.release(), size - content.size());
  }
  reply.status = status_code::ok;
  reply.headers.clear();
  reply.headers.push_back({"Content-Type", std::string(mime_type_for(extension))});
  reply.headers.push_back({"Content-Length", std::to_string(length)});
  reply.headers.push_back({"Accept-Ranges", "bytes"});
  reply.content = std::move(content);
  reply.rest = std::move(rest);
}

bool file_request_handler::take_index_request(const http_request& request, std::string& path) {
  constexpr std::string_view kIndexQuery = "?index";
  std::string request_path;
  if (!decode_request_path(request.uri, request_path) ||
      request_path.find(kStartQuery) != std::string::npos ||
      request_path.size() < kIndexQuery.size() ||
      request_path.compare(request_path.size() - kIndexQuery.size(), kIndexQuery.size(),
                           kIndexQuery) != 0) {
    return false;
  }
  request_path.resize(request_path.size() - kIndexQuery.size());
  path = std::move(request_path);
  return true;
}

}  // namespace clip::http
