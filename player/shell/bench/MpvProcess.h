#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

#include "player/shell/bench/ProcessUsage.h"

namespace clip::shell::bench {

// mpv playing one file in a window of the player view's size, asked over its JSON IPC socket.
class MpvProcess {
 public:
  MpvProcess() = default;
  MpvProcess(const MpvProcess&) = delete;
  MpvProcess& operator=(const MpvProcess&) = delete;
  ~MpvProcess();

  // Starts mpv on clip with the video output vo and no sound; false when it cannot start.
  bool Start(const std::string& clip, const std::string& vo);
  pid_t pid() const { return pid_; }
  // Its playback time and whether it plays; a local file never makes it wait, so waits stay 0.
  PlayState Ask() const;
  // Ends it and waits for it.
  void Stop();

 private:
  // The "data" of mpv's answer to get_property name, as JSON text; nothing on an error.
  std::optional<std::string> Property(const std::string& name) const;

  pid_t pid_ = 0;
  std::string socket_;
};

}  // namespace clip::shell::bench
