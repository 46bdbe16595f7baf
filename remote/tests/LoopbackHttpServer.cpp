/*
 * Runs an HTTP/1.1 server on loopback with one accepting thread and one thread per connection,
 * which serves requests in turn until the peer closes or a reply asks to close. Each parsed
 * request is recorded under lock_ and passed to the handler, and its Reply is written out,
 * possibly cut short, paced or repeated. ServeRange builds the Reply a range-capable file server
 * would give.
 */
#include "remote/tests/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace clip::remote::testing {

namespace {

// Loops because send may write only part of the buffer; MSG_NOSIGNAL turns a write to a closed
// peer into an error rather than SIGPIPE.
bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

std::string Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 302:
      return "Found";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 416:
      return "Range Not Satisfiable";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int on = 1;
  ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // The zeroed address leaves port 0, so the system picks a free port, read back below with
  // getsockname.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0) {
    throw std::runtime_error("the test server cannot listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { Accept(); });
}

// Shutting down the listener wakes the blocked accept so the acceptor can be joined before
// threads_ is read; shutting down each open connection then wakes its thread from recv.
LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  ::shutdown(listener_, SHUT_RDWR);
  acceptor_.join();
  ::close(listener_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
  }
  for (auto& thread : threads_) thread.join();
}

std::string LoopbackHttpServer::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

void LoopbackHttpServer::Accept() {
  for (;;) {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0 || stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    ++connections_;
    // fd is listed and its thread stored under the same lock the destructor takes, so it cannot
    // miss either.
    std::lock_guard<std::mutex> guard(lock_);
    open_.push_back(fd);
    threads_.emplace_back([this, fd] { Serve(fd); });
  }
}

void LoopbackHttpServer::Serve(int fd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    std::size_t end;
    // Reads until a whole header block is buffered; bytes after it stay in pending as the start of
    // the next request on this kept-alive connection.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        Forget(fd);
        return;
      }
      pending.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string head = pending.substr(0, end);
    pending.erase(0, end + 4);
    Request request;
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    const auto space1 = first.find(' ');
    const auto space2 = first.find(' ', space1 + 1);
    request.method = first.substr(0, space1);
    request.target = first.substr(space1 + 1, space2 - space1 - 1);
    // Names are lower-cased, leading spaces of values dropped, lines without a colon skipped, and
    // a repeated name keeps its last value.
    while (line_end != std::string::npos) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line = head.substr(line_end + 2, next - line_end - 2);
      line_end = next;
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), ::tolower);
      std::string value = line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers[name] = value;
    }
    {
      // Recorded before the handler runs, so requests() lists it even if the reply fails.
      std::lock_guard<std::mutex> guard(lock_);
      requests_.push_back(request);
    }
    const Reply reply = handler_(request);
    // A 10-byte body with repeat 3 gives full 30, the announced Content-Length unless
    // announced_length claims otherwise.
    const std::uint64_t full = reply.body.size() * static_cast<std::uint64_t>(reply.repeat);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + Reason(reply.status) +
                      "\r\nContent-Length: " +
                      (reply.announced_length >= 0 ? std::to_string(reply.announced_length)
                                                   : std::to_string(full)) +
                      "\r\n";
    for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    if (!SendAll(fd, out.data(), out.size())) break;
    std::uint64_t sent = 0;
    const std::uint64_t limit =
        reply.close_after >= 0 ? static_cast<std::uint64_t>(reply.close_after) : full;
    bool ok = true;
    // With that body, close_after 15 and piece 4, the writes are 4, 4, 2 (the rest of the first
    // copy), 4, 1, and then the connection is closed.
    while (ok && sent < std::min(full, limit) && !stopping_) {
      const std::size_t at =
          static_cast<std::size_t>(sent % std::max<std::size_t>(reply.body.size(), 1));
      std::size_t size = reply.body.size() - at;
      if (reply.piece > 0) size = std::min(size, reply.piece);
      size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit - sent));
      ok = SendAll(fd, reply.body.data() + at, size);
      if (ok) {
        sent += size;
        body_sent_ += size;
      }
      // Paused in short steps, so that a server being shut down stops at once.
      for (auto waited = std::chrono::milliseconds(0); waited < reply.pause && !stopping_;
           waited += std::chrono::milliseconds(5)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    // A reply with close_after always ends the connection, even when the whole body fit under the
    // limit.
    if (!ok || reply.close_after >= 0) break;
  }
  ::shutdown(fd, SHUT_RDWR);
  Forget(fd);
}

// Removed from open_ and closed under lock_, so the destructor never shuts down a descriptor
// number the system may have reused.
void LoopbackHttpServer::Forget(int fd) {
  std::lock_guard<std::mutex> guard(lock_);
  open_.erase(std::remove(open_.begin(), open_.end(), fd), open_.end());
  ::close(fd);
}

LoopbackHttpServer::Reply ServeRange(const LoopbackHttpServer::Request& request,
                                     const std::string& body, const std::string& etag) {
  LoopbackHttpServer::Reply reply;
  reply.headers.push_back({"ETag", etag});
  const auto range = request.headers.find("range");
  const auto if_range = request.headers.find("if-range");
  // No Range header, or an If-Range that differs from etag, gets the whole body with status 200.
  if (range == request.headers.end() ||
      (if_range != request.headers.end() && if_range->second != etag)) {
    reply.body = body;
    return reply;
  }
  const std::string bounds = range->second.substr(range->second.find('=') + 1);
  const auto dash = bounds.find('-');
  const std::uint64_t first = std::stoull(bounds.substr(0, dash));
  std::uint64_t last =
      dash + 1 < bounds.size() ? std::stoull(bounds.substr(dash + 1)) : body.size() - 1;
  if (first >= body.size()) {
    reply.status = 416;
    reply.headers.push_back({"Content-Range", "bytes */" + std::to_string(body.size())});
    return reply;
  }
  // Example: a 100-byte body and bytes=90-199 give 206 with Content-Range bytes 90-99/100 and 10
  // bytes.
  last = std::min<std::uint64_t>(last, body.size() - 1);
  reply.status = 206;
  reply.headers.push_back({"Content-Range", "bytes " + std::to_string(first) + "-" +
                                                std::to_string(last) + "/" +
                                                std::to_string(body.size())});
  reply.body = body.substr(first, last - first + 1);
  return reply;
}

}  // namespace clip::remote::testing
