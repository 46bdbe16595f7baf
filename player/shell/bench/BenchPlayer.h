#pragma once
#include <functional>
#include <memory>
#include <string>

#include "player/media/media_registry.h"
#include "player/shell/bench/BenchLoop.h"
#include "player/shell/bench/ProcessUsage.h"

namespace clip::http {
class loopback_server;
}

namespace clip::shell {
class CEasyHtmlView;
}

namespace clip::shell::bench {

// The player's own pieces as the benchmarks drive them: the toolkit, the media registry, the
// loopback server over the built page, and the HTML view in a frame of the player's size.
class BenchPlayer {
 public:
  BenchPlayer();
  BenchPlayer(const BenchPlayer&) = delete;
  BenchPlayer& operator=(const BenchPlayer&) = delete;
  ~BenchPlayer();

  // Starts the toolkit, serves root and loads the player page in a frame titled title; page
  // messages other than "ready" go to on_message. False, with a message on stderr, when the
  // toolkit does not start or the page does not say "ready" within 30 s.
  bool Open(char** argv, const std::string& root, const char* title,
            std::function<void(const std::string&)> on_message);
  // When the page said "ready".
  Clock::time_point ready_at() const { return ready_at_; }
  CEasyHtmlView& view() { return *view_; }
  media::media_registry& registry() { return registry_; }
  // Where the page's video stands; its waits count the element's waiting events since Open.
  PlayState AskVideo();
  // Stops the server and closes every source.
  void Stop();

 private:
  media::media_registry registry_;
  std::unique_ptr<http::loopback_server> server_;
  CEasyHtmlView* view_ = nullptr;
  Clock::time_point ready_at_;
};

}  // namespace clip::shell::bench
