#include "player/http/file_request_handler.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <sstream>
#include <string_view>
#include <utility>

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

 private:
  int fd_;
};

// Reads a whole regular file into content. Anything that cannot be opened as a regular file
// (missing, a directory, a device or pipe, a name with an embedded NUL) is refused. A read
// error in the middle keeps the bytes read so far.
bool read_regular_file(const std::string& file_name, std::string& content) {
  if (file_name.find('\0') != std::string::npos) return false;
  // O_NONBLOCK keeps a named pipe under the root from blocking the I/O thread in open();
  // it does not change reads of a regular file.
  const file_descriptor file(
      ::open(file_name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return false;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  content.clear();
  char piece[512];
  for (;;) {
    const ssize_t n = ::read(file.get(), piece, sizeof piece);
    if (n > 0) {
      content.append(piece, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return true;
}

bool is_c_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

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

std::int32_t file_request_handler::parse_start(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && is_c_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  // Accumulate the magnitude in 64 bits and stop growing it once it is past any 32-bit
  // value, so a long digit string saturates instead of overflowing.
  constexpr std::int64_t kBeyond32Bits = std::int64_t{1} << 32;
  std::int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (magnitude < kBeyond32Bits) magnitude = magnitude * 10 + (text[i] - '0');
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value < std::numeric_limits<std::int32_t>::min()) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

void file_request_handler::handle_request(const http_request& request, http_reply& reply,
                                          std::string& extension, std::int32_t& start,
                                          bool& is_media, std::string& path) const {
  is_media = false;
  std::string request_path;
  if (!decode_request_path(request.uri, request_path)) {
    reply = stock_reply(status_code::bad_request);
    return;
  }
  const bool media = take_start_query(request_path, start);
  extension = extension_of(request_path);
  path = request_path;
  if (media) {
    is_media = true;
    return;
  }
  serve_file(request_path, extension, reply);
}

bool file_request_handler::decode_request_path(const std::string& uri, std::string& path) {
  if (!url_decode(uri, path) || path.empty() || path.front() != '/' ||
      path.find("..") != std::string::npos) {
    return false;
  }
  if (path.back() == '/') path += "index.html";
  return true;
}

bool file_request_handler::take_start_query(std::string& path, std::int32_t& start) {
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
  std::string content;
  if (!read_regular_file(document_root_ + request_path, content)) {
    reply = stock_reply(status_code::not_found);
    return;
  }
  reply.status = status_code::ok;
  reply.headers.clear();
  reply.headers.push_back({"Content-Type", std::string(mime_type_for(extension))});
  reply.headers.push_back({"Content-Length", std::to_string(content.size())});
  reply.headers.push_back({"Accept-Ranges", "bytes"});
  reply.content = std::move(content);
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
