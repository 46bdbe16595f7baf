/*
 * Runs mpv as a child process and reads its playback state over the JSON IPC socket it is told to
 * open. Start spawns mpv with a socket path built from this process's pid, Ask reads three
 * properties through Property, each on a fresh connection, and Stop signals the child, reaps it
 * and removes the socket file. A positive pid_ marks a running child; Property and Stop do nothing
 * without it.
 */
#include "player/shell/bench/MpvProcess.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

extern char** environ;

namespace clip::shell::bench {

MpvProcess::~MpvProcess() {
  Stop();
}

bool MpvProcess::Start(const std::string& clip, const std::string& vo) {
  // The socket name holds this process's pid, so two benchmark runs at the same time use different
  // sockets; a second Start in one process reuses the same path.
  socket_ = (std::filesystem::temp_directory_path() /
             ("clip_bench_mpv_" + std::to_string(getpid()) + ".socket"))
                .string();
  std::vector<std::string> args{"mpv",
                                "--no-config",
                                "--really-quiet",
                                "--ao=null",
                                "--vo=" + vo,
                                "--geometry=1276x716+0+30",
                                "--keep-open=yes",
                                "--input-ipc-server=" + socket_,
                                clip};
  // posix_spawnp takes non-const char pointers; they point into args, which outlives the call, and
  // the list must end with nullptr.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  // Success means mpv was spawned, not that its socket exists yet; until mpv opens it, connect
  // fails, Property gives nothing and Ask answers with answered false.
  if (posix_spawnp(&pid_, "mpv", nullptr, nullptr, argv.data(), environ) != 0) {
    pid_ = 0;
    return false;
  }
  return true;
}

PlayState MpvProcess::Ask() const {
  PlayState state;
  const std::optional<std::string> time = Property("time-pos");
  const std::optional<std::string> paused = Property("pause");
  const std::optional<std::string> ended = Property("eof-reached");
  // If any one property is missing, answered stays false, so a half-read state is never reported
  // as an answer.
  if (!time || !paused || !ended) return state;
  state.answered = true;
  state.time = std::atof(time->c_str());
  // Property returns raw JSON text, so the booleans are compared as the words true and false.
  state.running = *paused == "false" && *ended == "false";
  return state;
}

void MpvProcess::Stop() {
  if (pid_ <= 0) return;
  // waitpid after SIGTERM reaps the child, and resetting pid_ makes a later Stop, as from the
  // destructor, return at once.
  kill(pid_, SIGTERM);
  int status = 0;
  waitpid(pid_, &status, 0);
  pid_ = 0;
  std::filesystem::remove(socket_);
}

std::optional<std::string> MpvProcess::Property(const std::string& name) const {
  if (pid_ <= 0) return std::nullopt;
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket_.c_str(), sizeof address.sun_path - 1);
  const std::string request = "{\"command\":[\"get_property\",\"" + name + "\"]}\n";
  std::optional<std::string> data;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
    // A 2 s receive timeout stops read from blocking when mpv never answers; read then fails, the
    // loop ends and data stays empty.
    timeval limit{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    // Events may come before the answer; the answer is the first line with "error".
    std::string received;
    char buffer[512];
    bool answered = false;
    for (ssize_t n; !answered && (n = read(fd, buffer, sizeof buffer)) > 0;) {
      received.append(buffer, static_cast<std::size_t>(n));
      for (std::size_t end; !answered && (end = received.find('\n')) != std::string::npos;) {
        const std::string line = received.substr(0, end);
        received.erase(0, end + 1);
        if (line.find("\"error\":") == std::string::npos) continue;
        answered = true;
        const std::size_t at = line.find("\"data\":");
        if (line.find("\"error\":\"success\"") != std::string::npos && at != std::string::npos) {
          const std::size_t from = at + 7;
          // Example: for {"data":12.5,"error":"success"} at points at "data":, from is 7
          // characters past it, and the value runs to the next comma or brace, giving 12.5.
          data = line.substr(from, line.find_first_of(",}", from) - from);
        }
      }
    }
  }
  close(fd);
  return data;
}

}  // namespace clip::shell::bench
