// Prints what playing costs the player beside mpv, in the same run, on the same display and
// clips, so that both see the same load: the share of one core taken by each program's whole
// process tree (clipview: the program with its server, the web process and the network
// process) and the memory (PSS) they hold, counted only while the video plays. Clips, made
// with ffmpeg at the start (and kept in the clip folder when one is given), 40 s long or 20 s
// longer than the settling time and the window:
//   720p FLV   1280x720, 3 Mbit/s H.264/AAC, indexed with yamdi: the Media Source path
//   720p MP4   the same streams, faststart: the engine's own playback
//   1080p FLV  1920x1080, 20 Mbit/s
// clipview plays the sealed copy, mpv (--vo from CLIPVIEW_TIMINGS_MPV_VO, x11 by default, which
// draws in software as the web view does without a GPU) the plain file. Each round plays
// clipview, then mpv, for one window each of [window s] (12 by default) after [settle s] of
// playback (2 by default; a minute or more shows what the buffers hold once they are full); a
// window counts only when the player was playing at its start and at its end, never
// waited for data between them and its time advanced with the clock. A window that does not
// count is printed with its reason and left out of the medians.
// Usage (on a display; xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" for a virtual one):
//   clipview_playing_cost <folder holding player/player.html> [rounds] [window s] [clip folder]
//                         [settle s]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "encrypter/EncryptionJob.h"
#include "player/http/new_media_name.h"
#include "player/media/media_registry.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/ScriptCall.h"
#include "player/shell/bench/BenchLoop.h"
#include "player/shell/bench/BenchPlayer.h"
#include "player/shell/bench/MpvProcess.h"
#include "player/shell/bench/ProcessUsage.h"

namespace {

using clip::encrypt::EncryptionJob;
using clip::encrypt::EncryptStatus;
using clip::http::new_media_name;
using clip::shell::CEasyHtmlView;
using clip::shell::ScriptCall;
using clip::shell::bench::BenchPlayer;
using clip::shell::bench::Clock;
using clip::shell::bench::LoadAverage;
using clip::shell::bench::MeasurePlaying;
using clip::shell::bench::Median;
using clip::shell::bench::MpvProcess;
using clip::shell::bench::PlayingWindow;
using clip::shell::bench::PlayState;
using clip::shell::bench::PrintMemory;
using clip::shell::bench::PumpUntil;
using namespace std::chrono_literals;

struct ClipKind {
  const char* label;
  const char* name;  // the file's name before its length and extension
  const char* extension;
};

constexpr ClipKind kClips[] = {
    {"720p FLV 3 Mbit/s", "cost-720p", ".flv"},
    {"720p MP4 3 Mbit/s", "cost-720p", ".mp4"},
    {"1080p FLV 20 Mbit/s", "cost-1080p", ".flv"},
};

// The clip of kind that lasts seconds, in folder.
std::filesystem::path ClipFile(const std::filesystem::path& folder, const ClipKind& kind,
                               int seconds) {
  return folder / (std::string(kind.name) + "-" + std::to_string(seconds) + "s" + kind.extension);
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

bool Run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// ffmpeg's moving test pattern with light noise, so that the encoder keeps to its bit rate
// as a lecture's camera picture would; a keyframe every 2 s.
bool EncodeFlv(const std::filesystem::path& out, const char* size, const char* rate, int seconds) {
  const std::string duration = std::to_string(seconds);
  const std::filesystem::path raw = out.string() + ".raw";
  const std::string command =
      std::string(
          "ffmpeg -hide_banner -loglevel error -y -f lavfi -i "
          "'testsrc2=size=") +
      size + ":rate=25:duration=" + duration + ",noise=alls=6:allf=t' -f lavfi -i " +
      "'sine=frequency=440:sample_rate=44100:duration=" + duration +
      "' -c:v libx264 -preset ultrafast " + "-profile:v main -pix_fmt yuv420p -b:v " + rate +
      " -minrate " + rate + " -maxrate " + rate + " -bufsize " + rate +
      " -g 50 -keyint_min 50 -sc_threshold 0 -c:a aac -b:a 96k " + "-ac 2 -shortest -f flv " +
      Quoted(raw.string());
  const bool made =
      Run(command) && Run("yamdi -i " + Quoted(raw.string()) + " -o " + Quoted(out.string()));
  std::filesystem::remove(raw);
  return made;
}

bool MakeClips(const std::filesystem::path& folder, int seconds) {
  const std::filesystem::path flv720 = ClipFile(folder, kClips[0], seconds);
  const std::filesystem::path mp4 = ClipFile(folder, kClips[1], seconds);
  const std::filesystem::path flv1080 = ClipFile(folder, kClips[2], seconds);
  if (!std::filesystem::exists(flv720) && !EncodeFlv(flv720, "1280x720", "3M", seconds)) {
    return false;
  }
  if (!std::filesystem::exists(mp4) &&
      !Run("ffmpeg -hide_banner -loglevel error -y -i " + Quoted(flv720.string()) +
           " -c copy -movflags +faststart " + Quoted(mp4.string()))) {
    return false;
  }
  return std::filesystem::exists(flv1080) || EncodeFlv(flv1080, "1920x1080", "20M", seconds);
}

// The sealed copy of clip, in the temporary folder, or nothing when sealing failed.
std::optional<std::string> Sealed(const std::filesystem::path& clip) {
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() /
      ("clipview_playing_cost_" + std::to_string(getpid()) + clip.extension().string());
  std::filesystem::copy_file(clip, copy, std::filesystem::copy_options::overwrite_existing);
  EncryptionJob job;
  job.SetSourcePath(copy.string());
  job.RunEncryption();
  std::filesystem::remove(copy);
  if (job.Status() != EncryptStatus::kSuccess) return std::nullopt;
  return EncryptionJob::TargetPathFor(copy.string());
}

void Sleep(std::chrono::milliseconds length) {
  std::this_thread::sleep_for(length);
}

void PrintWindow(const char* who, const PlayingWindow& window) {
  std::printf("    %-9s CPU %5.1f %%  PSS %7ld KiB  played %5.1f s in %5.1f s  load %.2f%s%s\n",
              who, window.cpu_share * 100, window.Pss(), window.advanced, window.seconds,
              LoadAverage(), window.fault.empty() ? "" : "  NOT COUNTED: ", window.fault.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s <folder holding player/player.html> [rounds] [window s] "
                 "[clip folder] [settle s]\n",
                 argv[0]);
    return 2;
  }
  const std::string root = argv[1];
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const auto window =
      std::chrono::milliseconds(argc > 3 ? std::max(10, std::atoi(argv[3])) * 1000 : 12000);
  const auto settle = std::chrono::seconds(argc > 5 ? std::max(1, std::atoi(argv[5])) : 2);
  const int clipSeconds =
      static_cast<int>(std::max<long long>(40, settle.count() + window.count() / 1000 + 20));
  const bool keepClips = argc > 4;
  const std::filesystem::path clips =
      keepClips ? std::filesystem::path(argv[4])
                : std::filesystem::temp_directory_path() /
                      ("clipview_playing_cost_clips_" + std::to_string(getpid()));
  std::filesystem::create_directories(clips);
  if (!MakeClips(clips, clipSeconds)) {
    std::fprintf(stderr, "could not make the clips (needs ffmpeg with libx264, and yamdi)\n");
    return 1;
  }
  const char* voSetting = std::getenv("CLIPVIEW_TIMINGS_MPV_VO");
  const std::string vo = voSetting != nullptr && *voSetting != '\0' ? voSetting : "x11";

  BenchPlayer player;
  if (!player.Open(argv, root, "clipview playing cost", nullptr)) _exit(1);
  CEasyHtmlView& view = player.view();
  std::printf("window %.0f s after %lld s of playback, %d rounds; mpv --vo=%s\n",
              static_cast<double>(window.count()) / 1000, static_cast<long long>(settle.count()),
              rounds, vo.c_str());

  int status = 0;
  for (const ClipKind& kind : kClips) {
    const std::filesystem::path plain = ClipFile(clips, kind, clipSeconds);
    const std::optional<std::string> sealed = Sealed(plain);
    if (!sealed) {
      std::fprintf(stderr, "could not seal %s\n", plain.c_str());
      _exit(1);
    }
    std::printf("%s\n", kind.label);
    std::fflush(stdout);
    std::vector<double> ownCpu, ownPss, mpvCpu, mpvPss;
    PlayingWindow lastOwn, lastMpv;
    for (int round = 0; round < rounds; ++round) {
      const std::string name = new_media_name();
      player.registry().set_current_media(name, *sealed);
      view.InvokeScript("eval", {"stop();playMovie(" + ScriptCall::Quote(name) + ");''"});
      if (!PumpUntil(
              [&] {
                const PlayState state = player.AskVideo();
                return state.running && state.time > 0.5;
              },
              30s)) {
        std::printf("    clipview: playback did not start\n");
        status = 1;
      } else {
        PumpUntil([] { return false; }, settle);
        const PlayingWindow own = MeasurePlaying(
            getpid(), window, [&] { return player.AskVideo(); },
            [](std::chrono::milliseconds length) { PumpUntil([] { return false; }, length); });
        PrintWindow("clipview", own);
        if (own.fault.empty()) {
          ownCpu.push_back(own.cpu_share);
          ownPss.push_back(static_cast<double>(own.Pss()));
          lastOwn = own;
        }
      }
      view.InvokeScript("eval", {"stop();''"});
      PumpUntil([] { return false; }, 500ms);

      MpvProcess mpv;
      if (!mpv.Start(plain.string(), vo)) {
        std::printf("    mpv: not run (not on the PATH)\n");
        continue;
      }
      const Clock::time_point begun = Clock::now();
      PlayState state;
      while (!((state = mpv.Ask()).running && state.time > 0.5) && Clock::now() - begun < 30s) {
        Sleep(100ms);
      }
      if (!state.running) {
        std::printf("    mpv: playback did not start\n");
        continue;
      }
      Sleep(settle);
      const PlayingWindow other = MeasurePlaying(
          mpv.pid(), window, [&] { return mpv.Ask(); }, Sleep);
      mpv.Stop();
      PrintWindow("mpv", other);
      if (other.fault.empty()) {
        mpvCpu.push_back(other.cpu_share);
        mpvPss.push_back(static_cast<double>(other.Pss()));
        lastMpv = other;
      }
    }
    if (ownCpu.empty() || mpvCpu.empty()) {
      std::printf("  no ratio: %s had no window of playback that counts\n",
                  ownCpu.empty() ? "clipview" : "mpv");
      status = 1;
    } else {
      PrintMemory("  clipview memory (last window)", lastOwn.memory);
      PrintMemory("  mpv memory (last window)", lastMpv.memory);
      std::printf(
          "  median CPU  clipview %5.1f %%  mpv %5.1f %%  ratio %.2f  (%zu and %zu windows)\n",
          Median(ownCpu) * 100, Median(mpvCpu) * 100, Median(ownCpu) / Median(mpvCpu),
          ownCpu.size(), mpvCpu.size());
      std::printf("  median PSS  clipview %5.0f MiB  mpv %5.0f MiB  ratio %.2f\n",
                  Median(ownPss) / 1024, Median(mpvPss) / 1024, Median(ownPss) / Median(mpvPss));
    }
    std::fflush(stdout);
    std::filesystem::remove(*sealed);
  }

  player.Stop();
  if (!keepClips) std::filesystem::remove_all(clips);
  _exit(status);
}
