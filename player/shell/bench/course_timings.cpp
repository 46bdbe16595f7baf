// Prints how long the player takes from the end of one file of a folder to the first frame
// of the next, with the program's own pieces (the loopback server, the media registry, the
// HTML view, the built player page) and the steps the player dialog takes when the page
// asks for the next file: the file's key, the folder's list, the subtitles beside it, the
// resume store written, then "stop", the list, the tracks and playMovie.
//   ended to request      from the video's ended event until the page stops it for the
//                         next file: the countdown, the page's request and the host's steps
//   ended to first frame  until the next file's time runs a frame past its start
//   switch                the same less the countdown: what the viewer waits beyond it
//   host steps            the program's part of it, by the program's clock
// Times are taken by the page's clock: a probe watches the element from the ended event on.
// Usage (on a display; xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" for a virtual one):
//   course_timings <folder holding player/player.html> <clip.flv> [rounds]
// The clip is sealed into a temporary folder as a course of lessons, a subtitle beside each.
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "encrypter/EncryptionJob.h"
#include "player/http/new_media_name.h"
#include "player/media/media_registry.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/CourseSession.h"
#include "player/shell/bench/BenchLoop.h"
#include "player/shell/bench/BenchPlayer.h"
#include "player/state/FileIdentity.h"
#include "player/state/ResumeStore.h"

using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;
using clip::http::new_media_name;
using clip::media::media_registry;
using clip::shell::CEasyHtmlView;
using clip::shell::CourseSession;
using clip::state::FileIdentity;
using clip::state::ResumeStore;

namespace {

using clip::shell::bench::BenchPlayer;
using clip::shell::bench::Clock;
using clip::shell::bench::MsSince;
using clip::shell::bench::PumpUntil;
using namespace std::chrono_literals;

// The page's countdown before the next file (countdown.js).
constexpr double kCountdownMs = 5000;

// From the next ended event on: when the element is emptied for the next file, and when
// that file's time runs a frame past its start. Reports "course:<emptied ms> <frame ms>".
// The engine never calls requestVideoFrameCallback back without compositing, so the probe
// looks at the element on every turn of the page's loop.
constexpr char kProbe[] =
    "(function(){var v=document.getElementById('video');"
    "v.addEventListener('ended',function(){var t0=performance.now(),emptied=-1;"
    "v.addEventListener('emptied',function(){emptied=performance.now()-t0;},{once:true});"
    "(function look(){if(emptied>=0&&!v.paused&&v.currentTime>0.04){"
    "window.external.onJsFuncClick('course:'+emptied.toFixed(1)+' '+"
    "(performance.now()-t0).toFixed(1));return;}setTimeout(look,0);})();},{once:true});})();''";

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <folder holding player/player.html> <clip> [rounds]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

  const std::filesystem::path course =
      std::filesystem::temp_directory_path() / ("course_timings_" + std::to_string(getpid()));
  std::filesystem::create_directories(course);
  std::vector<std::string> lessons;
  for (int i = 1; i <= rounds + 1; ++i) {
    const std::filesystem::path plain = course / ("第" + std::to_string(i) + "课.flv");
    std::filesystem::copy_file(argv[2], plain);
    EncryptionJob job;
    job.SetSourcePath(plain.string());
    job.RunEncryption();
    std::filesystem::remove(plain);
    if (job.Status() != EncryptStatus::kSuccess) {
      std::fprintf(stderr, "could not seal %s\n", argv[2]);
      return 1;
    }
    lessons.push_back(EncryptionJob::TargetPathFor(plain.string()));
    std::ofstream(course / ("第" + std::to_string(i) + "课.srt"))
        << "1\n00:00:00,500 --> 00:00:05,000\n第" << i << "课\n";
  }

  ResumeStore store(course / "resume");
  CourseSession session;
  std::optional<std::string> request;
  std::optional<std::string> report;
  BenchPlayer player;
  if (!player.Open(argv, root, "course timings", [&](const std::string& text) {
        if (text.rfind("play:", 0) == 0) request = text;
        if (text.rfind("course:", 0) == 0) report = text.substr(7);
      })) {
    _exit(1);
  }
  media_registry& registry = player.registry();
  CEasyHtmlView* view = &player.view();

  // What the player dialog does to play a file of the course.
  const auto play = [&](const std::string& path) {
    view->InvokeScript("stop");
    const std::string name = new_media_name();
    const std::string key = FileIdentity::Of(path);
    session.Open(path);
    store.SetFile(key, session.CurrentPath());
    store.Save();
    view->InvokeOptionalScript("applySettings", {store.Settings().ToJson("x")});
    registry.set_current_media(name, path);
    const CourseSession::Subtitles subtitles = session.LoadSubtitles();
    registry.set_current_subtitles(name, subtitles.texts);
    view->InvokeOptionalScript("setPlaylist", {session.PlaylistJson(store)});
    view->InvokeOptionalScript("setSubtitles", {subtitles.json});
    view->InvokeScript("playMovie", {name});
  };

  std::vector<double> toRequest, toFrame, hostSteps;
  play(lessons[0]);
  for (int round = 0; round < rounds; ++round) {
    // Near the end of the file playing, with the probe waiting for its end.
    std::string playing;
    PumpUntil(
        [&] {
          view->InvokeScript("eval",
                             {"(function(){var v=document.getElementById('video');"
                              "return v.duration>0&&v.currentTime>0.2&&!v.paused?'yes':'';})()"},
                             &playing);
          return playing == "yes";
        },
        20s);
    request.reset();
    report.reset();
    view->InvokeScript("eval", {kProbe});
    view->InvokeScript("eval", {"(function(){var v=document.getElementById('video');"
                                "v.currentTime=v.duration-0.3;})();''"});
    if (!PumpUntil([&] { return request.has_value(); }, 30s)) {
      std::fprintf(stderr, "round %d: the page asked for no next file\n", round);
      _exit(1);
    }
    const std::optional<std::size_t> next =
        CourseSession::IndexMessage(*request, "play:", session.Size());
    if (!next) {
      std::fprintf(stderr, "round %d: the page asked for %s\n", round, request->c_str());
      _exit(1);
    }
    const Clock::time_point t = Clock::now();
    play(*session.PathAt(*next));
    hostSteps.push_back(MsSince(t));
    if (!PumpUntil([&] { return report.has_value(); }, 30s)) {
      std::fprintf(stderr, "round %d: the next file did not play\n", round);
      _exit(1);
    }
    double emptied = 0, frameMs = 0;
    std::istringstream(*report) >> emptied >> frameMs;
    toRequest.push_back(emptied);
    toFrame.push_back(frameMs);
  }
  view->InvokeScript("stop");

  std::vector<double> switches;
  for (double ms : toFrame) switches.push_back(ms - kCountdownMs);
  std::printf("%d files of %zu in a folder, sealed, each with a subtitle file\n", rounds,
              lessons.size());
  std::printf("%-24s median %8.1f ms\n", "ended to request", Median(toRequest));
  std::printf("%-24s median %8.1f ms  (slowest %.1f)\n", "ended to first frame", Median(toFrame),
              *std::max_element(toFrame.begin(), toFrame.end()));
  std::printf("%-24s median %8.1f ms  (slowest %.1f) beyond the %.0f ms countdown\n", "switch",
              Median(switches), *std::max_element(switches.begin(), switches.end()), kCountdownMs);
  std::printf("%-24s median %8.1f ms\n", "host steps", Median(hostSteps));
  std::fflush(stdout);

  player.Stop();
  std::filesystem::remove_all(course);
  _exit(0);
}
