#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace clip::http {

// The address the player's server (and cliptool serve's) listens on: loopback only, never another
// interface.
inline constexpr char kPlayerServerAddress[] = "127.0.0.1";

// The loopback ports the player tries, in order: its own port 881, which needs privileges
// on Linux; then a few fixed unprivileged ports below the system's range for outgoing
// connections, so that an ordinary user's page keeps one origin from launch to launch (the
// web engine keeps a page's data per origin, and a new port each time would leave a new
// copy behind every time); then any free port the system picks ("0").
inline const std::vector<std::string> kPlayerServerPorts{"881", "18810", "18811", "18812", "0"};

// Builds a server on the first port that works. make(port) returns the server or
// throws when it cannot resolve, bind or listen. Returns null when every port
// failed; errors then holds one "port: reason" line per port.
template <class Server, class Make>
std::unique_ptr<Server> open_first_server(const std::vector<std::string>& ports, Make make,
                                          std::string& errors) {
  errors.clear();
  for (const std::string& port : ports) {
    try {
      return make(port);
    } catch (const std::exception& e) {
      if (!errors.empty()) errors += '\n';
      errors += port + ": " + e.what();
    }
  }
  return nullptr;
}

}  // namespace clip::http
