#pragma once
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace clip::http {

// A blocking loopback TCP client for the server tests; every wait is bounded.
class test_client {
 public:
  // What a read up to the end of the connection saw.
  struct read_result {
    // Every byte received.
    std::string bytes;
    // True when the server ended the connection (orderly close or reset) before the deadline.
    bool closed = false;
  };

  // Connects to 127.0.0.1:port; throws std::runtime_error when that fails.
  explicit test_client(unsigned short port);
  // Closes the socket if still open.
  ~test_client();
  test_client(const test_client&) = delete;
  test_client& operator=(const test_client&) = delete;

  // Sends all of bytes (each call goes out as its own segment).
  void send(std::string_view bytes);
  // Receives until the server ends the connection or timeout passes.
  read_result read_to_end(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Receives until at least count bytes arrived, the connection ended or timeout passed.
  std::string read_at_least(std::size_t count,
                            std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Closes the socket from the client side.
  void close();

  // True when a TCP connection to 127.0.0.1:port can be opened now.
  static bool can_connect(unsigned short port);

 private:
  // One receive into out; false when the connection ended (sets closed) or the deadline passed.
  bool receive(std::string& out, std::chrono::steady_clock::time_point deadline, bool& closed);

  int fd_ = -1;
};

// A response split at the end of its header block.
struct http_response {
  // Status line and headers, each line with its CR LF, without the empty line.
  std::string head;
  // Everything after the empty line.
  std::string body;
};

// Splits raw response bytes; head is all of raw when there is no empty line.
http_response split_response(const std::string& raw);

}  // namespace clip::http
