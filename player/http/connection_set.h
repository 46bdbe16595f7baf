#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <set>

namespace clip::http {

class http_connection;

// The server's live connections. It holds one share of each, stops them all at shutdown,
// and stops every streaming connection whenever a new connection arrives (that is how a
// seek, which opens a new connection, ends the stream it replaces). Used on the I/O thread
// only, so it takes no lock.
class connection_set {
 public:
  // A shared handle to one connection.
  using connection_ptr = std::shared_ptr<http_connection>;

  // Adds a newly accepted connection, stops and drops every streaming connection, then
  // starts the new one.
  void start(const connection_ptr& connection);
  // Removes the connection and stops it.
  void stop(const connection_ptr& connection);
  // Stops every connection and empties the set.
  void stop_all();
  // Number of connections held.
  std::size_t size() const { return connections_.size(); }

  // How long a connection may take, from its acceptance, to deliver a complete request.
  std::chrono::milliseconds request_timeout() const { return request_timeout_; }
  // Changes that limit for connections started from now on.
  void set_request_timeout(std::chrono::milliseconds timeout) { request_timeout_ = timeout; }
  // How long one write of an ordinary reply (a file or a stock reply, not a media stream,
  // which a paused player may hold still) may wait for the client to take bytes.
  std::chrono::milliseconds reply_timeout() const { return reply_timeout_; }
  // Changes that limit for writes started from now on.
  void set_reply_timeout(std::chrono::milliseconds timeout) { reply_timeout_ = timeout; }

 private:
  std::set<connection_ptr> connections_;
  std::chrono::milliseconds request_timeout_{std::chrono::seconds(30)};
  std::chrono::milliseconds reply_timeout_{std::chrono::seconds(30)};
};

}  // namespace clip::http
