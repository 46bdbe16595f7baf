#pragma once
#include <chrono>
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/system/error_code.hpp>

#include "player/http/connection_set.h"
#include "player/http/file_request_handler.h"
#include "player/http/io_thread_pool.h"

namespace clip::http {

class http_connection;

// The player's HTTP server: listens on one address and port, serves files below the
// document root and streams registered media, all on one I/O thread. Construct, run(),
// stop(), destroy; all four from the same (GUI) thread.
class loopback_server : public io_thread_pool {
 public:
  // Resolves, binds and listens at once (port "0" picks a free port); throws
  // boost::system::system_error when any of those fails. Nothing is served before run().
  loopback_server(const std::string& address, const std::string& port, const std::string& doc_root);
  // Stops a server that was not stopped, so no thread or pending operation outlives the
  // members it uses.
  ~loopback_server() override;

  // Arms the housekeeping timer and starts the I/O thread; returns at once.
  void run() override;
  // Closes the listening socket, stops every connection and ends the I/O thread; returns when
  // all of that is done. Later calls do nothing.
  void stop() override;
  // The port actually bound.
  unsigned short local_port() const { return local_port_; }
  // How long a connection may take to deliver its request (30 s unless changed); call
  // before run().
  void set_request_timeout(std::chrono::milliseconds timeout);
  // How long one write of a file or stock reply may wait for the client to take bytes
  // (30 s unless changed); call before run().
  void set_reply_timeout(std::chrono::milliseconds timeout);

 private:
  void start_accept();
  void handle_accept(const boost::system::error_code& error);
  void arm_housekeeping();
  void handle_housekeeping(const boost::system::error_code& error);
  void handle_stop();

  boost::asio::io_context& io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  connection_set connection_set_;
  file_request_handler request_handler_;
  std::shared_ptr<http_connection> pending_connection_;
  boost::asio::steady_timer housekeeping_timer_;
  // True while an accept is pending; a failed accept clears it and housekeeping retries.
  bool accepting_ = false;
  unsigned short local_port_ = 0;
};

}  // namespace clip::http
