#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "player/http/http_reply.h"
#include "player/http/http_request.h"
#include "player/http/http_request_parser.h"
#include "player/http/request_router.h"
#include "player/media/media_responder.h"

namespace clip::http {

class connection_set;
class file_request_handler;

// One accepted TCP connection: reads exactly one request, answers what the router makes of
// it (a reply, a paced media stream, a keyframe index once built) and closes; there is no
// keep-alive. Held through shared ownership:
// the connection set and every pending asynchronous operation keep it alive. All of its
// handlers run on the server's single I/O thread.
class http_connection : public std::enable_shared_from_this<http_connection> {
 public:
  // Size of the buffer each socket read fills.
  static constexpr std::size_t kReadBufferBytes = 8192;

  // Creates the unopened socket and timers on io; set and handler belong to the server.
  http_connection(boost::asio::io_context& io, connection_set& set,
                  const file_request_handler& handler);

  // The socket the server's acceptor accepts into.
  boost::asio::ip::tcp::socket& socket() { return socket_; }
  // Starts reading the request and the clock that limits how long that may take.
  void start();
  // Ends the connection: cancels its timers, closes the socket and gives its media source
  // back once. Safe to call more than once.
  void stop();
  // True once the header block of a media reply has been written.
  bool is_streaming() const { return is_streaming_; }

 private:
  void start_read();
  void handle_read(const boost::system::error_code& error, std::size_t bytes);
  void write_reply();
  void handle_write(const boost::system::error_code& error);
  void handle_request_timeout(const boost::system::error_code& error);
  void stop_self();

  // Static files longer than one piece: each piece is read when the last one was written,
  // and a write that the client does not take within the reply timeout ends the connection.
  void write_next_piece();
  void arm_reply_timer();
  void handle_reply_timeout(const boost::system::error_code& error);

  // Media streaming: fill the reply of a media request and run the paced stream.
  void build_media_reply();
  void pump_media_stream();
  void arm_stream_timer();
  void on_stream_timer();
  // Until the first timer tick, looks again each millisecond whether the media's rate has come
  // in, so that fast media need not wait for that tick.
  void arm_first_media_timer();

  // Keyframe index requests: answered once the index of the media is built; the stream timer
  // paces the wait.
  void start_index_reply(const std::string& path);
  void answer_index_request();

  bool is_streaming_ = false;
  boost::asio::ip::tcp::socket socket_;
  connection_set& connection_set_;
  const request_router router_;
  std::array<char, kReadBufferBytes> buffer_{};
  http_request request_;
  http_request_parser parser_;
  http_reply reply_;
  boost::asio::steady_timer stream_timer_;
  boost::asio::steady_timer request_timer_;
  boost::asio::steady_timer reply_timer_;
  boost::asio::steady_timer first_media_timer_;
  std::uint32_t first_media_checks_ = 0;
  bool request_complete_ = false;
  media::media_responder media_;
  std::string media_path_;
  bool is_media_request_ = false;
  bool source_released_ = false;
  bool waiting_for_index_ = false;
  std::uint64_t media_start_offset_ = 0;
};

}  // namespace clip::http
