#include "tools/InterruptSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <mutex>

namespace clip::tool {

namespace {

// Touched from the signal handler: a lock-free flag and the write end of a pipe that
// wakes whoever waits in poll (the self-pipe pattern).
std::atomic<bool> g_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
int g_wake_pipe[2] = {-1, -1};

extern "C" void OnInterrupt(int) {
  const int saved_errno = errno;
  g_requested.store(true);
  const char byte = 1;
  // A full pipe already wakes every waiter; nothing else to do about a failed write.
  if (g_wake_pipe[1] >= 0 && ::write(g_wake_pipe[1], &byte, 1) < 0) {
  }
  errno = saved_errno;
}

}  // namespace

void InterruptSignal::Install() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (::pipe2(g_wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
      g_wake_pipe[0] = g_wake_pipe[1] = -1;  // WaitFor then sleeps in short steps instead
    }
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // Restarted calls: file reads and writes of the job are not cut short by the signal.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
  });
}

bool InterruptSignal::Requested() {
  return g_requested.load();
}

bool InterruptSignal::WaitFor(std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!Requested()) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    // The pipe is never drained: the flag is sticky, so a readable pipe stays true.
    pollfd wake{g_wake_pipe[0], POLLIN, 0};
    const int step = static_cast<int>(left < 50 ? left : 50);
    if (::poll(&wake, g_wake_pipe[0] >= 0 ? 1 : 0, step) < 0 && errno != EINTR) break;
  }
  return Requested();
}

}  // namespace clip::tool
