// A loopback server for the page tests and the benchmark: serves <doc_root> on 127.0.0.1 at a
// free port, prints "port <N>", then takes commands on stdin, one a line:
//   media <NAME> <PATH>   make PATH the current media under NAME; answers "ok"
//   quit                  (or end of input) stop the server and exit 0
#include <iostream>
#include <sstream>
#include <string>

#include "player/http/loopback_server.h"
#include "player/media/media_registry.h"

using clip::http::loopback_server;
using clip::media::g_mediaRegistry;
using clip::media::media_registry;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: page_test_server <doc_root>\n";
    return 2;
  }
  media_registry registry;
  g_mediaRegistry = &registry;
  loopback_server server("127.0.0.1", "0", argv[1]);
  server.run();
  std::cout << "port " << server.local_port() << std::endl;

  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit") break;
    if (command == "media") {
      std::string name;
      std::string path;
      words >> name;
      std::getline(words >> std::ws, path);  // the rest of the line, spaces included
      registry.set_current_media(name, path);
      std::cout << "ok" << std::endl;
    } else if (!command.empty()) {
      std::cout << "unknown command " << command << std::endl;
    }
  }
  server.stop();
  registry.close_all_sources();
  return 0;
}
