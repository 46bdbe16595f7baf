// Checks that the player keeps up with a fast clip, with the program's own pieces (the loopback
// server, the media registry, the HTML view and the built player page): the clip plays for 20 s
// from its start, is sought to its middle through the seek bar and plays 10 s more there, and
// every `waiting` of the video element after its first frame is counted. Prints, for each part:
//   start / seek   from the script call until the video's time runs
//   waiting        the element's waiting events and the time spent in them
//   played         how far the video's time moved in the wall time given
//   ahead          the most media buffered ahead of the play position, in seconds
//   delivered      media bytes the server read for the stream, per second of that part
// and exits 1 when the element waited at all or playback fell behind.
// Usage (on a display; xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" for a virtual one):
//   clipview_stream_rate <folder holding player/player.html> <clip> [play s] [after seek s]
// A clip that is not protected yet is sealed into a temporary copy first. Clips made as
// player/page/bench/stream_rate.mjs makes them (20 and 40 Mbit/s) are what it is for.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "encrypter/EncryptionJob.h"
#include "player/http/new_media_name.h"
#include "player/media/media_registry.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/ScriptCall.h"
#include "player/shell/bench/BenchLoop.h"
#include "player/shell/bench/BenchPlayer.h"

using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;
using clip::http::new_media_name;
using clip::media::media_registry;
using clip::shell::CEasyHtmlView;
using clip::shell::ScriptCall;
using clip::shell::bench::BenchPlayer;
using clip::shell::bench::Clock;
using clip::shell::bench::MsSince;
using clip::shell::bench::PumpUntil;

namespace {

using namespace std::chrono_literals;

// Counts the element's waiting events from start() on, and the time spent waiting until the
// next playing event; read() gives "<waits> <waiting ms> <time> <ahead s> <duration>".
constexpr char kWatch[] =
    "window.clipWatch=(function(){var w={on:false,hooked:null,waits:0,waitMs:0,since:null};"
    "w.start=function(){var v=document.getElementById('video');w.v=v;w.waits=0;w.waitMs=0;"
    "w.since=null;if(w.hooked!==v){v.addEventListener('waiting',function(){if(!w.on)return;"
    "w.waits++;if(w.since===null)w.since=performance.now();});"
    "v.addEventListener('playing',function(){if(w.since!==null){"
    "w.waitMs+=performance.now()-w.since;w.since=null;}});w.hooked=v;}w.on=true;return '';};"
    "w.read=function(){var v=w.v||document.getElementById('video'),ahead=0;"
    "for(var i=0;i<v.buffered.length;i++){if(v.buffered.start(i)<=v.currentTime+0.1&&"
    "v.buffered.end(i)>=v.currentTime)ahead=v.buffered.end(i)-v.currentTime;}"
    "var ms=w.waitMs+(w.since!==null?performance.now()-w.since:0);"
    "return [w.waits,ms.toFixed(0),v.currentTime.toFixed(3),ahead.toFixed(2),"
    "(isFinite(v.duration)?v.duration:0),v.paused?1:0,v.seeking?1:0].join(' ');};return w;})();''";

struct Watch {
  int waits = 0;
  double waitingMs = 0, time = 0, ahead = 0, duration = 0;
  bool paused = true, seeking = false;
};

// The last answer of the page, for the message when playback never comes.
std::string g_lastAnswer;

Watch Read(CEasyHtmlView& view) {
  std::string& answer = g_lastAnswer;
  answer.clear();
  view.InvokeScript("eval", {"clipWatch.read()"}, &answer);
  Watch watch;
  int paused = 1, seeking = 0;
  std::istringstream(answer) >> watch.waits >> watch.waitingMs >> watch.time >> watch.ahead >>
      watch.duration >> paused >> seeking;
  watch.paused = paused != 0;
  watch.seeking = seeking != 0;
  return watch;
}

// Bytes this process has read from files so far (the server's reads of the clip).
std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return 0;
}

// Plays on for seconds, from the video's time `from`: counts waits from now on, and reports.
// False when the element waited or the video's time fell behind the wall clock by more than
// half a second.
bool PlayOn(CEasyHtmlView& view, const char* part, double startMs, double from, double seconds) {
  view.InvokeScript("eval", {"clipWatch.start()"});
  const std::uint64_t readBefore = BytesRead();
  const Clock::time_point began = Clock::now();
  double ahead = 0;
  Watch last;
  PumpUntil(
      [&] {
        last = Read(view);
        ahead = std::max(ahead, last.ahead);
        return MsSince(began) >= seconds * 1000;
      },
      std::chrono::milliseconds(static_cast<long>(seconds * 1000) + 5000));
  const double wallS = MsSince(began) / 1000;
  const double played = last.time - from;
  const double deliveredMBs =
      static_cast<double>(BytesRead() - readBefore) / 1e6 / std::max(wallS, 0.001);
  std::printf(
      "%-10s %7.0f ms   waiting %5.2f s (%d)   played %5.1f s of %4.1f s   ahead %5.1f s"
      "   delivered %6.2f MB/s\n",
      part, startMs, last.waitingMs / 1000, last.waits, played, wallS, ahead, deliveredMBs);
  return last.waits == 0 && played >= wallS - 0.5;
}

// A seek as the viewer makes it, through the page's seek bar.
std::string SeekBarTo(double seconds) {
  return "var b=document.getElementById('seek');b.value='" + std::to_string(seconds) +
         "';b.dispatchEvent(new Event('change'));''";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: %s <folder holding player/player.html> <clip> [play s] [after seek s]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  std::string clip = argv[2];
  const double playS = argc > 3 ? std::max(1.0, std::atof(argv[3])) : 20;
  const double afterSeekS = argc > 4 ? std::max(1.0, std::atof(argv[4])) : 10;

  std::optional<std::string> sealedCopy;
  if (clip.size() < 5 || clip.substr(clip.size() - 5) != ".frmv") {
    const std::filesystem::path copy = std::filesystem::temp_directory_path() /
                                       ("clipview_stream_rate_" + std::to_string(getpid()));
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
    sealedCopy = clip;
  }
  const auto finish = [&](int status) {
    if (sealedCopy) std::filesystem::remove(*sealedCopy);
    std::fflush(stdout);
    _exit(status);
  };

  BenchPlayer player;
  if (!player.Open(argv, root, "clipview stream rate", [&](const std::string&) {})) {
    finish(1);
  }
  media_registry& registry = player.registry();
  CEasyHtmlView* view = &player.view();
  view->InvokeScript("eval", {kWatch});

  const std::string name = new_media_name();
  registry.set_current_media(name, clip);
  Clock::time_point t = Clock::now();
  view->InvokeScript("eval", {"stop();playMovie(" + ScriptCall::Quote(name) + ");''"});
  Watch watch;
  const auto runsPast = [&](double target) {
    return [view, &watch, target] {
      watch = Read(*view);
      return !watch.paused && !watch.seeking && watch.time > target + 0.04;
    };
  };
  if (!PumpUntil(runsPast(0), 30s)) {
    std::fprintf(stderr, "playback did not start (the element: %s)\n", g_lastAnswer.c_str());
    finish(1);
  }
  bool kept = PlayOn(*view, "start", MsSince(t), watch.time, playS);

  const double middle = watch.duration / 2;
  t = Clock::now();
  view->InvokeScript("eval", {SeekBarTo(middle)});
  if (!PumpUntil(runsPast(middle), 30s)) {
    std::fprintf(stderr, "no playback after the seek to %.1f s (the element: %s)\n", middle,
                 g_lastAnswer.c_str());
    finish(1);
  }
  kept = PlayOn(*view, "seek", MsSince(t), watch.time, afterSeekS) && kept;
  view->InvokeScript("stop");
  player.Stop();
  std::printf("%s\n", kept ? "kept up" : "fell behind");
  finish(kept ? 0 : 1);
}
