// Optimising GCC follows Boost.Asio's reactor completion into its scheduler and reports a null
// thread record it cannot rule out there (asio only reaches it from a running loop). Silenced
// for the included headers only; this file's own code keeps the warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnull-dereference"
#include "player/http/loopback_server.h"

#include <fcntl.h>

#include <future>

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "player/http/http_connection.h"
#pragma GCC diagnostic pop

namespace clip::http {

namespace {

constexpr std::chrono::seconds kHousekeepingPeriod{3};

// Programs the player starts (the web view's helper processes) must not inherit the
// listening socket or a client's connection: they would keep the port or the stream alive.
void close_on_exec(int fd) {
  if (fd >= 0) ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

loopback_server::loopback_server(const std::string& address, const std::string& port,
                                 const std::string& doc_root)
    : io_thread_pool(1),
      io_(io_context()),
      acceptor_(io_),
      request_handler_(doc_root),
      pending_connection_(
          std::make_shared<http_connection>(io_, connection_set_, request_handler_)),
      housekeeping_timer_(io_) {
  using boost::asio::ip::tcp;
  tcp::resolver resolver(io_);
  const tcp::resolver::results_type results =
      resolver.resolve(address, port, tcp::resolver::flags());
  if (results.empty()) {
    throw boost::system::system_error(boost::asio::error::host_not_found, "resolve");
  }
  const tcp::endpoint endpoint = results.begin()->endpoint();
  acceptor_.open(endpoint.protocol());
  close_on_exec(acceptor_.native_handle());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen(boost::asio::socket_base::max_listen_connections);
  local_port_ = acceptor_.local_endpoint().port();
  start_accept();
}

loopback_server::~loopback_server() {
  if (!is_stopped()) loopback_server::stop();
}

void loopback_server::set_request_timeout(std::chrono::milliseconds timeout) {
  connection_set_.set_request_timeout(timeout);
}

void loopback_server::set_reply_timeout(std::chrono::milliseconds timeout) {
  connection_set_.set_reply_timeout(timeout);
}

void loopback_server::start_accept() {
  accepting_ = true;
  acceptor_.async_accept(pending_connection_->socket(),
                         [this](const boost::system::error_code& error) { handle_accept(error); });
}

void loopback_server::handle_accept(const boost::system::error_code& error) {
  // An accept that completed just before stop() closed the acceptor still arrives here
  // without an error; its connection must not start after every other one was stopped.
  if (!acceptor_.is_open()) {
    boost::system::error_code ignored;
    pending_connection_->socket().close(ignored);
    accepting_ = false;
    return;
  }
  if (error) {
    // Cancelled by stop(), or a transient failure such as running out of descriptors:
    // housekeeping tries again while the acceptor is open instead of going deaf for good.
    accepting_ = false;
    return;
  }
  close_on_exec(pending_connection_->socket().native_handle());
  connection_set_.start(pending_connection_);
  pending_connection_ = std::make_shared<http_connection>(io_, connection_set_, request_handler_);
  start_accept();
}

void loopback_server::run() {
  arm_housekeeping();
  io_thread_pool::run();
}

void loopback_server::arm_housekeeping() {
  housekeeping_timer_.expires_after(kHousekeepingPeriod);
  housekeeping_timer_.async_wait(
      [this](const boost::system::error_code& error) { handle_housekeeping(error); });
}

void loopback_server::handle_housekeeping(const boost::system::error_code& error) {
  if (error == boost::asio::error::operation_aborted) return;
  if (!accepting_ && acceptor_.is_open()) {
    // The socket a failed accept left behind may be half made; start from a fresh one.
    pending_connection_ = std::make_shared<http_connection>(io_, connection_set_, request_handler_);
    start_accept();
  }
  arm_housekeeping();
}

void loopback_server::stop() {
  if (is_stopped()) return;
  if (!is_running()) {
    // No thread runs the loop yet, so nothing would execute a posted stop; this thread may
    // touch the server's objects itself.
    handle_stop();
  } else {
    std::promise<void> stopped;
    std::future<void> done = stopped.get_future();
    boost::asio::post(io_, [this, &stopped] {
      handle_stop();
      // Completions queued before the acceptor closed (an accept that had just finished)
      // run before this second step, so they see the server stopped and close what they hold.
      boost::asio::post(io_, [&stopped] { stopped.set_value(); });
    });
    done.wait();
  }
  io_thread_pool::stop();
}

void loopback_server::handle_stop() {
  boost::system::error_code ignored;
  acceptor_.close(ignored);
  housekeeping_timer_.cancel(ignored);
  connection_set_.stop_all();
}

}  // namespace clip::http
