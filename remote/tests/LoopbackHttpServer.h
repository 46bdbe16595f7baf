#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace clip::remote::testing {

// A small HTTP/1.1 server on 127.0.0.1 for tests of a client: each request is handed to a
// function that says what to answer, including ways to misbehave (a body cut short, sent
// slowly, or longer than any client should take).
class LoopbackHttpServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    // Names in lower case.
    std::map<std::string, std::string> headers;
  };
  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Content-Length to announce, when it differs from the body (a body cut short).
    std::int64_t announced_length = -1;
    // Close the connection after this many body bytes.
    std::int64_t close_after = -1;
    // Send the body in pieces of this size, with a pause between them.
    std::size_t piece = 0;
    std::chrono::milliseconds pause{0};
    // Repeat the body this many times (an endless-looking answer).
    int repeat = 1;
  };
  using Handler = std::function<Reply(const Request&)>;

  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();

  // The address of target on this server.
  std::string Url(const std::string& target) const;
  int port() const { return port_; }
  // Connections accepted and requests answered so far.
  int connections() const { return connections_.load(); }
  // Every request seen, in order.
  std::vector<Request> requests() const;
  // Body bytes written to sockets so far.
  std::uint64_t body_bytes_sent() const { return body_sent_.load(); }

 private:
  void Accept();
  void Serve(int fd);
  // Closes fd, so that shutting down no longer reaches it.
  void Forget(int fd);

  Handler handler_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::atomic<std::uint64_t> body_sent_{0};
  mutable std::mutex lock_;
  std::vector<Request> requests_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

// The reply to a range request for body as a file server gives it: 206 with the range, or
// 200 whole without a Range header; If-Range honoured against etag.
LoopbackHttpServer::Reply ServeRange(const LoopbackHttpServer::Request& request,
                                     const std::string& body, const std::string& etag);

}  // namespace clip::remote::testing
