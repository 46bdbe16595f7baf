/*
 * Implements the blocking test client over plain POSIX sockets. Each client owns one connected
 * loopback socket, and send loops until every byte is written. Both reads repeat receive, which
 * polls until a deadline they share before each recv, so no read can block forever. The server
 * ending the connection shows up through the closed flag; the client ends it with close, which the
 * destructor also calls.
 */
#include "player/http/tests/test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace clip::http {

namespace {

int open_connection(unsigned short port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  const int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

}  // namespace

test_client::test_client(unsigned short port) : fd_(open_connection(port)) {
  if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
}

test_client::~test_client() {
  close();
}

void test_client::close() {
  if (fd_ >= 0) ::close(fd_);
  // Reset to -1, so that a destructor running after an explicit close does not close the
  // descriptor twice.
  fd_ = -1;
}

bool test_client::can_connect(unsigned short port) {
  const int fd = open_connection(port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

void test_client::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a peer that has closed return an error instead of raising
    // SIGPIPE, which would kill the test process.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) throw std::runtime_error("send failed");
    // send may write only part of the bytes; the rest is sent on the next pass.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

bool test_client::receive(std::string& out, std::chrono::steady_clock::time_point deadline,
                          bool& closed) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  // The time left is rounded down to milliseconds, so less than 1 ms left counts as the deadline
  // having passed.
  if (left.count() <= 0) return false;
  pollfd waiting{fd_, POLLIN, 0};
  if (::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return false;
  char buffer[65536];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
  if (got <= 0) {
    // An interrupted or spurious wake is not an end of the connection: returning true lets the
    // caller try again until the deadline.
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    closed = true;
    return false;
  }
  out.append(buffer, static_cast<std::size_t>(got));
  return true;
}

test_client::read_result test_client::read_to_end(std::chrono::milliseconds timeout) {
  read_result result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // receive does all the work; the loop stops when the connection ends or the deadline passes.
  while (receive(result.bytes, deadline, result.closed)) {
  }
  return result;
}

std::string test_client::read_at_least(std::size_t count, std::chrono::milliseconds timeout) {
  std::string bytes;
  bool closed = false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (bytes.size() < count && receive(bytes, deadline, closed)) {
  }
  return bytes;
}

http_response split_response(const std::string& raw) {
  const std::size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return {raw, {}};
  // The head keeps the last header line's CR LF, and the body skips all four bytes. For
  // "A\r\n\r\nB", end is 1, so head is "A\r\n" and body is "B".
  return {raw.substr(0, end + 2), raw.substr(end + 4)};
}

}  // namespace clip::http
