// A loopback server for the page tests and the benchmark: serves <doc_root> on 127.0.0.1 at a
// free port, prints "port <N>", then takes commands on stdin, one a line:
//   media <NAME> <PATH>   make PATH the current media under NAME; answers "ok"
//   subtitles <NAME> <PATH>  add the subtitle file at PATH (SubRip or WebVTT, read as the
//                         player reads it) as the next track of media NAME; answers "ok"
//   quit                  (or end of input) stop the server and exit 0
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "player/course/SubtitleText.h"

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

  std::vector<std::shared_ptr<const std::string>> tracks;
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
      tracks.clear();
      std::cout << "ok" << std::endl;
    } else if (command == "subtitles") {
      std::string name;
      std::string path;
      words >> name;
      std::getline(words >> std::ws, path);
      std::ifstream in(path, std::ios::binary);
      // Through a string stream: GCC's optimiser takes the buffer behind an
      // istreambuf_iterator for one that may be null (-Wnull-dereference).
      std::ostringstream content;
      content << in.rdbuf();
      const std::string bytes = content.str();
      tracks.push_back(
          std::make_shared<const std::string>(clip::course::SubtitleText::ToWebVtt(bytes).webVtt));
      registry.set_current_subtitles(name, tracks);
      std::cout << "ok" << std::endl;
    } else if (!command.empty()) {
      std::cout << "unknown command " << command << std::endl;
    }
  }
  server.stop();
  registry.close_all_sources();
  return 0;
}
