#include "player/http/connection_set.h"

#include "player/http/http_connection.h"

namespace clip::http {

void connection_set::start(const connection_ptr& connection) {
  connections_.insert(connection);
  // Stopped streaming connections leave the set at once, so a long run of seeks cannot make
  // the set grow until shutdown.
  for (auto it = connections_.begin(); it != connections_.end();) {
    if ((*it)->is_streaming()) {
      (*it)->stop();
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  connection->start();
}

void connection_set::stop(const connection_ptr& connection) {
  connections_.erase(connection);
  connection->stop();
}

void connection_set::stop_all() {
  for (const auto& connection : connections_) connection->stop();
  connections_.clear();
}

}  // namespace clip::http
