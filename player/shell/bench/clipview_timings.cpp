// Prints how fast the player is on this machine, with the program's own pieces (the
// loopback server, the media registry, the HTML view and the built player page):
//   start to page ready   from entering main until the page says "ready"
//   playMovie to playing  from the "stop" + playMovie calls until the video's time runs
//   seek to playing       from a seek through the page's seek bar until the video runs
//                         from the target (network seeks beyond the buffered range, and
//                         seeks inside it)
//   memory and CPU        of the program and its browser processes while playing
// Usage (on a display; xvfb-run -a -s "-screen 0 1280x1024x24" for a virtual one):
//   clipview_timings <folder holding player/player.html> <clip.flv> [rounds]
// A clip that is not protected yet is sealed into a temporary copy first.
#include <unistd.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/init.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "encrypter/EncryptionJob.h"
#include "player/http/loopback_server.h"
#include "player/media/media_registry.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/NewMediaName.h"
using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;
using clip::http::loopback_server;
using clip::media::g_mediaRegistry;
using clip::media::media_registry;
using clip::shell::CEasyHtmlView;
using clip::shell::NewMediaName;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return true;
}

// The video element's state: time, seeking flag, paused flag, end of the buffered range,
// duration.
struct VideoState {
  double time = 0, bufferedEnd = 0, duration = 0;
  bool seeking = false, paused = true;
};

VideoState ReadVideo(CEasyHtmlView& view) {
  std::string answer;
  view.InvokeScript(
      "eval",
      {"(function(){var v=document.getElementById('video');"
       "var e=v.buffered.length?v.buffered.end(v.buffered.length-1):0;"
       "return [v.currentTime,v.seeking?1:0,v.paused?1:0,e,v.duration||0].join(' ');})()"},
      &answer);
  VideoState state;
  int seeking = 0, paused = 1;
  std::istringstream(answer) >> state.time >> seeking >> paused >> state.bufferedEnd >>
      state.duration;
  state.seeking = seeking != 0;
  state.paused = paused != 0;
  return state;
}

// Waits until the video's time runs past `from` by a frame or so (40 ms of media).
bool WaitPlayingPast(CEasyHtmlView& view, double from) {
  return PumpUntil(
      [&] {
        const VideoState v = ReadVideo(view);
        return !v.seeking && !v.paused && v.time > from + 0.04;
      },
      20s);
}

// A seek as the viewer makes it, through the page's seek bar; the page seeks exactly, so
// the waits above ask for playback from the target itself.
std::string SeekBarTo(double seconds) {
  return "var b=document.getElementById('seek');b.value='" + std::to_string(seconds) +
         "';b.dispatchEvent(new Event('change'))";
}

std::vector<int> ProcessTree(int root) {
  std::vector<int> tree{root};
  for (std::size_t i = 0; i < tree.size(); ++i) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      int parent = 0;
      rest >> state >> parent;
      if (parent == tree[i]) tree.push_back(std::stoi(name));
    }
  }
  return tree;
}

long StatusKb(int pid, const std::string& file, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  }
  return 0;
}

std::string ProcessName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

double CpuSeconds(const std::vector<int>& pids) {
  double ticks = 0;
  for (const int pid : pids) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 15; ++i) {
      rest >> field;
      if (i == 14 || i == 15) ticks += std::atof(field.c_str());
    }
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

void PrintSeries(const char* what, const std::vector<double>& values) {
  std::printf("%-28s median %7.1f ms  (", what, Median(values));
  for (const double v : values) std::printf(" %.0f", v);
  std::printf(" )\n");
}

}  // namespace

int main(int argc, char** argv) {
  const Clock::time_point started = Clock::now();
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder holding player/player.html> <clip> [rounds]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  std::string clip = argv[2];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  if (clip.size() < 5 || clip.substr(clip.size() - 5) != ".frmv") {
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("clipview_timings_" + std::to_string(getpid()));
    std::filesystem::copy_file(clip, copy, std::filesystem::copy_options::overwrite_existing);
    EncryptionJob job;
    job.SetSourcePath(copy.string());
    job.RunEncryption();
    std::filesystem::remove(copy);
    if (job.Status() != EncryptStatus::kSuccess) {
      std::fprintf(stderr, "could not seal %s\n", clip.c_str());
      return 1;
    }
    clip = EncryptionJob::TargetPathFor(copy.string());
  }

  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  wxApp::SetInstance(new wxApp);
  int wxArgc = 1;  // the toolkit would take the arguments for its own options
  if (!wxEntryStart(wxArgc, argv) || !wxTheApp->CallOnInit()) return 1;

  media_registry registry;
  g_mediaRegistry = &registry;
  loopback_server server("127.0.0.1", "0", root);
  server.run();

  auto* frame = new wxFrame(nullptr, wxID_ANY, "clipview timings", wxPoint(0, 0));
  frame->SetClientSize(1276, 746);
  auto* view = new CEasyHtmlView;
  view->CreateAsControl(wxRect(0, 30, 1276, 716), frame, 1125);
  bool ready = false;
  double readyMs = 0;
  view->SetPageMessageHandler([&](const std::string& text) {
    if (!ready && text == "ready") {
      ready = true;
      readyMs = MsSince(started);
    }
  });
  frame->Show();
  view->Navigate(wxString::Format("http://127.0.0.1:%u/player/player.html",
                                  static_cast<unsigned>(server.local_port())));
  if (!PumpUntil([&] { return ready; }, 30s)) {
    std::fprintf(stderr, "the page never said ready\n");
    _exit(1);
  }
  std::printf("%-28s %7.1f ms\n", "start to page ready", readyMs);

  std::vector<double> play, networkSeek, bufferedSeek;
  double cpuShare = 0;
  for (int round = 0; round < rounds; ++round) {
    Clock::time_point t = Clock::now();
    view->InvokeScript("stop");
    const std::string name = NewMediaName();
    registry.set_current_media(name, clip);
    view->InvokeScript("playMovie", std::vector<std::string>{name});
    if (!WaitPlayingPast(*view, 0)) {
      std::fprintf(stderr, "round %d: playback did not start\n", round);
      _exit(1);
    }
    play.push_back(MsSince(t));

    // Far ahead of what has arrived: the page asks the server again from an offset.
    VideoState v = ReadVideo(*view);
    const double ahead = std::min(v.duration - 1.5, std::max(v.duration / 2, v.bufferedEnd + 1));
    if (ahead > v.bufferedEnd) {
      t = Clock::now();
      view->InvokeScript("eval", {SeekBarTo(ahead)});
      if (!WaitPlayingPast(*view, ahead)) {
        std::fprintf(stderr, "round %d: no playback after a seek to %.1f s\n", round, ahead);
        _exit(1);
      }
      networkSeek.push_back(MsSince(t));
    }

    // Back into what has arrived already.
    v = ReadVideo(*view);
    const double back = std::max(0.0, v.time - 1.0);
    t = Clock::now();
    view->InvokeScript("eval", {SeekBarTo(back)});
    if (WaitPlayingPast(*view, back)) bufferedSeek.push_back(MsSince(t));

    if (round == rounds - 1) {
      const std::vector<int> tree = ProcessTree(getpid());
      const double cpuBefore = CpuSeconds(tree);
      const Clock::time_point window = Clock::now();
      PumpUntil([] { return false; }, 2s);
      cpuShare = (CpuSeconds(tree) - cpuBefore) / (MsSince(window) / 1000.0);
    }
  }

  PrintSeries("playMovie to playing", play);
  PrintSeries("seek to playing (network)", networkSeek);
  PrintSeries("seek to playing (buffered)", bufferedSeek);
  std::printf("%-28s %7.0f %% of one core (program and browser processes)\n", "CPU while playing",
              cpuShare * 100);

  long rss = 0, pss = 0;
  for (const int pid : ProcessTree(getpid())) {
    const long processRss = StatusKb(pid, "status", "VmRSS:");
    const long processPss = StatusKb(pid, "smaps_rollup", "Pss:");
    rss += processRss;
    pss += processPss;
    std::printf("  %-26s RSS %7ld KiB  PSS %7ld KiB\n", ProcessName(pid).c_str(), processRss,
                processPss);
  }
  std::printf("%-28s RSS %7ld KiB  PSS %7ld KiB\n", "memory while playing", rss, pss);
  std::fflush(stdout);

  server.stop();
  registry.close_all_sources();
  std::filesystem::remove(clip);
  _exit(0);
}
