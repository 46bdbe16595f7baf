/*
 * Starts a bare player for benchmarks: a wxWidgets app, the loopback server on a free port and an
 * HTML view loading the player page. It then reads the page's video element back through injected
 * scripts. Open must succeed before AskVideo is used; Stop, also run by the destructor, shuts the
 * server down and closes the registered media sources.
 */
#include "player/shell/bench/BenchPlayer.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <utility>

#include "player/http/loopback_server.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/WebEngineEnvironment.h"

namespace clip::shell::bench {

BenchPlayer::BenchPlayer() = default;

BenchPlayer::~BenchPlayer() {
  Stop();
}

bool BenchPlayer::Open(char** argv, const std::string& root, const char* title,
                       std::function<void(const std::string&)> on_message) {
  // Runs before any view exists, since the engine reads these switches when its first view starts.
  SetWebEngineEnvironment();
  wxApp::SetInstance(new wxApp);
  int wxArgc = 1;  // the toolkit would take the arguments for its own options
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) {
    std::fprintf(stderr, "the toolkit did not start\n");
    return false;
  }
  media::g_mediaRegistry = &registry_;
  // Port "0" lets the system choose a free port; local_port() gives the chosen one when the page
  // address is built below.
  server_ = std::make_unique<http::loopback_server>("127.0.0.1", "0", root);
  server_->run();

  auto* frame = new wxFrame(nullptr, wxID_ANY, title, wxPoint(0, 0));
  frame->SetClientSize(1276, 746);
  view_ = new CEasyHtmlView;
  view_->CreateAsControl(wxRect(0, 30, 1276, 716), frame, 1125);
  bool ready = false;
  view_->SetPageMessageHandler(
      [this, &ready, on_message = std::move(on_message)](const std::string& text) {
        // Only the first "ready" stamps ready_at_; every other message, later readies included,
        // goes to on_message.
        if (!ready && text == "ready") {
          ready = true;
          ready_at_ = Clock::now();
        } else if (on_message) {
          on_message(text);
        }
      });
  frame->Show();
  view_->Navigate(wxString::Format("http://127.0.0.1:%u/player/player.html",
                                   static_cast<unsigned>(server_->local_port())));
  if (!PumpUntil([&] { return ready; }, std::chrono::seconds(30))) {
    std::fprintf(stderr, "the page never said ready\n");
    return false;
  }
  // Counts the video's waiting events in window.clipBenchWaits for AskVideo; the trailing '' gives
  // the evaluation a string to return.
  view_->InvokeScript("eval",
                      {"window.clipBenchWaits=0;document.getElementById('video')"
                       ".addEventListener('waiting',function(){window.clipBenchWaits++;});''"});
  return true;
}

PlayState BenchPlayer::AskVideo() {
  std::string answer;
  PlayState state;
  if (!view_->InvokeScript("eval",
                           {"(function(){var v=document.getElementById('video');"
                            "return [v.currentTime,v.paused||v.ended||v.seeking?0:1,"
                            "window.clipBenchWaits].join(' ');})()"},
                           &answer)) {
    return state;
  }
  int running = 0;
  std::istringstream in(answer);
  // answered holds only when all three fields parse; for example, "12.5 1 0" gives time 12.5,
  // running true and waits 0.
  state.answered = static_cast<bool>(in >> state.time >> running >> state.waits);
  state.running = running == 1;
  return state;
}

void BenchPlayer::Stop() {
  if (server_) server_->stop();
  registry_.close_all_sources();
}

}  // namespace clip::shell::bench
