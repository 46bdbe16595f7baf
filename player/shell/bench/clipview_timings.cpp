// Prints how fast the player is on this machine, with the program's own pieces (the
// loopback server, the media registry, the HTML view and the built player page):
//   start to page ready   from entering main until the page says "ready"
//   playMovie to playing  from the "stop" + playMovie calls until the video's time runs
//   seek to playing       from a seek through the page's seek bar until the video runs
//                         from the target (network seeks beyond the buffered range, and
//                         seeks inside it)
//   memory and CPU        of the program and its browser processes over 10 s in which the
//                         video plays on (said when it did not), beside mpv playing the
//                         same plain clip in a window of the same size
// Play and seek times are taken by the page's own clock: a probe started in the same
// script as the action watches the video element and reports once, so no polling from
// outside adds its latency. "element ready" is when the element says it can show the
// target (its seeked event, or loadeddata for a new source; the engine may still be
// starting the clock then); "playing" is when the video's time has run a frame past the
// target. The program's view of the same wait (script call to the probe's report) follows.
// Usage (on a display; xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" for a virtual one):
//   clipview_timings <folder holding player/player.html> <clip.flv> [rounds]
// A clip that is not protected yet is sealed into a temporary copy first; mpv (when on
// the PATH) plays the plain clip, with CLIPVIEW_TIMINGS_MPV_VO as its video output
// (x11 by default, which draws in software as the web view does here).
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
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
#include "mediaformat/FlvTagHeader.h"
#include "mediaformat/MediaReader.h"
#include "player/http/new_media_name.h"
#include "player/media/media_registry.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/ScriptCall.h"
#include "player/shell/bench/BenchLoop.h"
#include "player/shell/bench/BenchPlayer.h"
#include "player/shell/bench/MpvProcess.h"
#include "player/shell/bench/ProcessUsage.h"
using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;
using clip::http::new_media_name;
using clip::media::media_registry;
using clip::shell::CEasyHtmlView;
using clip::shell::ScriptCall;

namespace {

using clip::shell::bench::BenchPlayer;
using clip::shell::bench::Clock;
using clip::shell::bench::MeasurePlaying;
using clip::shell::bench::Median;
using clip::shell::bench::MpvProcess;
using clip::shell::bench::MsSince;
using clip::shell::bench::PlayingWindow;
using clip::shell::bench::PrintMemory;
using clip::shell::bench::PumpUntil;
using namespace std::chrono_literals;

// How long CPU is counted while playing, for the player and for mpv alike, after a
// settling time in which a seek's decoding or a start's set-up dies down.
constexpr auto kSettle = 1s;
constexpr auto kWindow = 10s;

// Watches the video after an action taken at page time t0 and sends "timing:<ready ms>
// <playing ms>" once its time runs a frame past target (past where the seek landed for a
// negative target); "ready" is its seeked event, or
// loadeddata for a new source. The engine offers requestVideoFrameCallback but, without
// compositing, never calls it back, so the probe looks at the element on every turn of
// the page's loop (4 ms apart at most) instead.
constexpr char kProbe[] =
    "window.clipTimingProbe=function(target,t0,afterSeek){"
    "var v=document.getElementById('video'),ready=-1;"
    "v.addEventListener(afterSeek?'seeked':'loadeddata',"
    "function(){ready=performance.now()-t0;if(target<0)target=v.currentTime;},{once:true});"
    "(function look(){var now=performance.now();"
    "if(ready>=0&&!v.seeking&&!v.paused&&v.currentTime>target+0.04){"
    "window.external.onJsFuncClick('timing:'+ready.toFixed(1)+' '+(now-t0).toFixed(1));return;}"
    "setTimeout(look,0);})();};'';";

// The Right key as the page's key handler receives it.
constexpr char kRightKey[] =
    "window.dispatchEvent(new KeyboardEvent('keydown',{key:'ArrowRight'}))";

// Runs the program's loop for length, as it waits while playing.
void Pump(std::chrono::milliseconds length) {
  PumpUntil([] { return false; }, length);
}

// One timed wait as the page and the program saw it, in ms.
struct Timing {
  double ready = 0, playing = 0, program = 0;
};

// The probe's report, caught by the page-message handler.
std::optional<std::string> g_report;

// Runs action in the page and waits for the probe to see the video run past target.
std::optional<Timing> Timed(CEasyHtmlView& view, const std::string& action, double target,
                            bool afterSeek) {
  g_report.reset();
  const Clock::time_point t = Clock::now();
  view.InvokeScript(
      "eval", {"var t0=performance.now();" + action + ";clipTimingProbe(" + std::to_string(target) +
               ",t0," + (afterSeek ? "true" : "false") + ");''"});
  if (!PumpUntil([] { return g_report.has_value(); }, 20s)) return std::nullopt;
  Timing timing;
  timing.program = MsSince(t);
  std::istringstream(*g_report) >> timing.ready >> timing.playing;
  return timing;
}

// The video element's time, end of the buffered range and duration.
struct VideoState {
  double time = 0, bufferedEnd = 0, duration = 0;
};

VideoState ReadVideo(CEasyHtmlView& view) {
  std::string answer;
  view.InvokeScript("eval",
                    {"(function(){var v=document.getElementById('video');"
                     "var e=v.buffered.length?v.buffered.end(v.buffered.length-1):0;"
                     "return [v.currentTime,e,v.duration||0].join(' ');})()"},
                    &answer);
  VideoState state;
  std::istringstream(answer) >> state.time >> state.bufferedEnd >> state.duration;
  return state;
}

// A seek as the viewer makes it, through the page's seek bar; the page seeks exactly, so
// the probe asks for playback from the target itself.
std::string SeekBarTo(double seconds) {
  return "var b=document.getElementById('seek');b.value='" + std::to_string(seconds) +
         "';b.dispatchEvent(new Event('change'))";
}

void PrintSeries(const char* what, const std::vector<double>& values) {
  std::printf("  %-26s median %7.1f ms  (", what, Median(values));
  for (const double v : values) std::printf(" %.0f", v);
  std::printf(" )\n");
}

// The page's and the program's figures of one kind of wait.
struct Series {
  std::vector<double> ready, playing, program;

  void Add(const Timing& t) {
    ready.push_back(t.ready);
    playing.push_back(t.playing);
    program.push_back(t.program);
  }

  void Print(const char* what) const {
    std::printf("%s\n", what);
    PrintSeries("element ready (page)", ready);
    PrintSeries("playing (page)", playing);
    PrintSeries("playing (program)", program);
  }
};

// The shortest time the server's pacing allows for a seek to `target` in a plain FLV streamed
// at the written pace (a clip slower than half of it): 10 ms for the first timer tick, then the
// bytes from the keyframe at or before the target to the end of the target's frame at 16384
// bytes per 10 ms. Nothing for other files.
std::optional<double> PacingBoundMs(const std::string& flv, double target) {
  using clip::mediaformat::FlvTagHeader;
  // Tag headers only, so that the figure costs the measured process no memory.
  std::ifstream in(flv, std::ios::binary);
  in.seekg(0, std::ios::end);
  const auto size = static_cast<std::uint64_t>(std::max<std::streamoff>(0, in.tellg()));
  const clip::mediaformat::MediaReader read = [&](std::uint64_t at, std::uint8_t* out,
                                                  std::uint32_t count) -> std::uint32_t {
    in.clear();
    in.seekg(static_cast<std::streamoff>(at));
    in.read(reinterpret_cast<char*>(out), count);
    return static_cast<std::uint32_t>(in.gcount());
  };
  const std::optional<std::uint64_t> first = FlvTagHeader::FirstTagOffset(read, size);
  if (!first) return std::nullopt;
  std::optional<std::uint64_t> keyframe;
  // The tag header and the first two payload bytes: frame type, and AVC picture or config.
  std::uint8_t head[FlvTagHeader::kBytes + 2];
  for (std::uint64_t at = *first; read(at, head, sizeof head) == sizeof head;) {
    const FlvTagHeader tag = FlvTagHeader::Parse(head);
    const double time = static_cast<double>(tag.time_ms) / 1000;
    const bool picture = tag.type == FlvTagHeader::kVideo && head[12] != 0;  // not AVC config
    if (picture && time <= target + 0.0005 && head[11] >> 4 == 1) keyframe = at;
    if (picture && time >= target - 0.0005 && keyframe) {
      return 10.0 + static_cast<double>(at + FlvTagHeader::kBytes + tag.data_size - *keyframe) /
                        16384 * 10;
    }
    at += FlvTagHeader::kBytes + tag.data_size + FlvTagHeader::kBackPointerBytes;
  }
  return std::nullopt;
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

  std::string plainClip;
  if (clip.size() < 5 || clip.substr(clip.size() - 5) != ".frmv") {
    plainClip = clip;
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

  BenchPlayer player;
  if (!player.Open(argv, root, "clipview timings", [&](const std::string& text) {
        if (text.rfind("timing:", 0) == 0) g_report = text.substr(7);
      })) {
    _exit(1);
  }
  media_registry& registry = player.registry();
  CEasyHtmlView* view = &player.view();
  const double readyMs =
      std::chrono::duration<double, std::milli>(player.ready_at() - started).count();
  std::string pageMs;
  view->InvokeScript("eval", {"performance.now().toFixed(0)"}, &pageMs);
  view->InvokeScript("eval", {kProbe});
  std::printf("%-28s %7.1f ms  (page clock from navigation: %s ms)\n", "start to page ready",
              readyMs, pageMs.c_str());

  Series play, networkSeek, bufferedSeek, keySeek;
  std::vector<double> networkBounds;
  PlayingWindow own;
  for (int round = 0; round < rounds; ++round) {
    const std::string name = new_media_name();
    registry.set_current_media(name, clip);
    const std::optional<Timing> playing =
        Timed(*view, "stop();playMovie(" + ScriptCall::Quote(name) + ")", 0, false);
    if (!playing) {
      std::fprintf(stderr, "round %d: playback did not start\n", round);
      _exit(1);
    }
    play.Add(*playing);

    // Far ahead of what has arrived: the page asks the server again from an offset.
    VideoState v = ReadVideo(*view);
    const double ahead = std::min(v.duration - 1.5, std::max(v.duration / 2, v.bufferedEnd + 1));
    if (ahead > v.bufferedEnd) {
      if (const auto bound = PacingBoundMs(plainClip, ahead)) networkBounds.push_back(*bound);
      const std::optional<Timing> seek = Timed(*view, SeekBarTo(ahead), ahead, true);
      if (!seek) {
        std::fprintf(stderr, "round %d: no playback after a seek to %.1f s\n", round, ahead);
        _exit(1);
      }
      networkSeek.Add(*seek);
    }

    // Back into what has arrived already.
    v = ReadVideo(*view);
    const double back = std::max(0.0, v.time - 1.0);
    if (const std::optional<Timing> seek = Timed(*view, SeekBarTo(back), back, true)) {
      bufferedSeek.Add(*seek);
    }

    // The Right key, once its 5 s have arrived: the page lands on a keyframe near there.
    if (PumpUntil(
            [&] {
              const VideoState now = ReadVideo(*view);
              return now.bufferedEnd > std::min(now.time + 8, now.duration - 0.5);
            },
            10s)) {
      if (const std::optional<Timing> seek = Timed(*view, kRightKey, -1, true)) {
        keySeek.Add(*seek);
      }
    }

    if (round == rounds - 1) {
      PumpUntil([] { return false; }, kSettle);
      own = MeasurePlaying(
          getpid(), kWindow, [&] { return player.AskVideo(); }, Pump);
    }
  }
  view->InvokeScript("stop");

  play.Print("playMovie to playing");
  networkSeek.Print("seek to playing (network)");
  if (!networkBounds.empty()) {
    std::printf("  %-26s median %7.1f ms  (playing/bound %.2f)\n", "pacing bound of the target",
                Median(networkBounds), Median(networkSeek.playing) / Median(networkBounds));
  }
  bufferedSeek.Print("seek to playing (buffered)");
  keySeek.Print("Right key to playing (buffered)");
  std::printf("%-28s %7.0f %% of one core (program and browser processes)\n", "CPU while playing",
              own.cpu_share * 100);
  const long pss = PrintMemory("memory while playing", own.memory);
  if (!own.fault.empty()) {
    std::printf(
        "  NOT COUNTED (%s): the clip must play on for %lld s after the last round's "
        "seeks; clipview_playing_cost measures on clips of its own\n",
        own.fault.c_str(), static_cast<long long>(kWindow.count()));
  }
  std::fflush(stdout);

  // mpv in the same display, for the same window, while the player stands stopped.
  const char* voSetting = std::getenv("CLIPVIEW_TIMINGS_MPV_VO");
  const std::string vo = voSetting != nullptr && *voSetting != '\0' ? voSetting : "x11";
  MpvProcess mpv;
  if (plainClip.empty()) {
    std::printf("mpv: not run (it needs the plain clip, not a protected one)\n");
  } else if (!mpv.Start(plainClip, vo)) {
    std::printf("mpv: not run (not on the PATH)\n");
  } else {
    const Clock::time_point begun = Clock::now();
    while (!mpv.Ask().running && Clock::now() - begun < 20s) Pump(100ms);
    Pump(kSettle);
    const PlayingWindow other = MeasurePlaying(
        mpv.pid(), kWindow, [&] { return mpv.Ask(); }, Pump);
    mpv.Stop();
    std::printf("mpv --vo=%s on the same clip and display\n", vo.c_str());
    const long mpvPss = PrintMemory("mpv memory while playing", other.memory);
    if (!other.fault.empty() || !own.fault.empty()) {
      std::printf("no ratios: %s did not play through its window (%s)\n",
                  own.fault.empty() ? "mpv" : "clipview",
                  own.fault.empty() ? other.fault.c_str() : own.fault.c_str());
    } else {
      std::printf("%-28s %7.0f %% of one core  (clipview %.1fx mpv's)\n", "mpv CPU while playing",
                  other.cpu_share * 100, own.cpu_share / other.cpu_share);
      std::printf("%-28s clipview %.1fx mpv's PSS\n", "memory ratio",
                  static_cast<double>(pss) / static_cast<double>(mpvPss));
    }
  }
  std::fflush(stdout);

  player.Stop();
  std::filesystem::remove(clip);
  _exit(0);
}
