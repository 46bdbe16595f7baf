/*
 * Runs a program as a child for tests using posix_spawn. The child's stdin comes from /dev/null,
 * and its stderr and, unless a descriptor is given, its stdout go into pipes the parent reads.
 * pump polls those pipes, appends what arrives to out_ and err_, and closes a pipe at end of file
 * or on a read error; read_line and wait both call it until their deadlines. wait reaps the child,
 * keeps its status and then drains the pipes. The destructor kills and reaps a child still
 * recorded as running. run_program starts a child, waits with a timeout and returns the status (-1
 * on timeout) with the captured text.
 */
#include "tools/tests/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace clip::tool {

namespace {

using Clock = std::chrono::steady_clock;

// Time left to the deadline in milliseconds, never below 0, in the form poll takes as a timeout.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

}  // namespace

child_process::child_process(const std::vector<std::string>& argv, int out_fd) {
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  // O_CLOEXEC keeps the parent's pipe ends out of the child; the dup2 copies onto descriptors 1
  // and 2 do not carry the flag, so the child still writes to them. No stdout pipe is made when a
  // descriptor is given.
  if ((out_fd < 0 && ::pipe2(out_pipe, O_CLOEXEC) != 0) || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("cannot make pipes");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With stdin at /dev/null, a child that reads input sees end of file instead of waiting.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd >= 0 ? out_fd : out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  // The child starts with default signal handling and nothing blocked, as from a shell.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  // posix_spawn does not search PATH, so argv[0] must be a path to the program.
  const int spawned = ::posix_spawn(&pid_, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The parent closes its write ends so reads reach end of file once the child, and anything it
  // started, has closed its own.
  if (out_fd < 0) ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // When the caller gave a descriptor, stdout is not captured here, and that descriptor is never
  // closed by this class.
  out_fd_ = out_fd < 0 ? out_pipe[0] : -1;
  err_fd_ = err_pipe[0];
  // The read ends are stored before throwing, and pid_ is set to -1 so no process is killed or
  // waited for.
  if (spawned != 0) {
    pid_ = -1;
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

child_process::~child_process() {
  // Only a child that started and has not been reaped by wait is killed; waitpid then reaps it so
  // it does not linger as a zombie.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_fd_ >= 0) ::close(out_fd_);
  if (err_fd_ >= 0) ::close(err_fd_);
}

void child_process::signal(int number) {
  if (pid_ > 0 && !status_) ::kill(pid_, number);
}

// After this, the child's writes to stdout go to a pipe with no reader.
void child_process::close_output() {
  if (out_fd_ >= 0) ::close(out_fd_);
  out_fd_ = -1;
}

// Returns true while either pipe is open. Once both are closed it sleeps at most 5 ms, so callers'
// loops do not spin, and returns false. poll skips entries whose descriptor is negative.
bool child_process::pump(int wait_ms) {
  pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
  if (out_fd_ < 0 && err_fd_ < 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms < 5 ? wait_ms : 5));
    return false;
  }
  // On a timeout or a poll error nothing is read and the pipes stay open.
  if (::poll(fds, 2, wait_ms) <= 0) return true;
  int* const owned[2] = {&out_fd_, &err_fd_};
  std::string* const into[2] = {&out_, &err_};
  for (int i = 0; i < 2; ++i) {
    if (fds[i].fd < 0 || fds[i].revents == 0) continue;
    char buffer[65536];
    // At most 64 KiB is read per ready pipe on each call.
    const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
    if (got > 0) {
      into[i]->append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      ::close(*owned[i]);
      *owned[i] = -1;
    }
  }
  return out_fd_ >= 0 || err_fd_ >= 0;
}

// Returns the next whole line of stdout without its newline, pumping until one is buffered. It
// gives nullopt once stdout is closed or the deadline passes, and text without a newline stays in
// out_.
std::optional<std::string> child_process::read_line(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  for (;;) {
    const std::size_t end = out_.find('\n');
    if (end != std::string::npos) {
      std::string line = out_.substr(0, end);
      out_.erase(0, end + 1);
      return line;
    }
    if (out_fd_ < 0 || MillisecondsLeft(deadline) == 0) return std::nullopt;
    pump(MillisecondsLeft(deadline));
  }
}

std::optional<int> child_process::wait(std::chrono::milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // As in shells, a death by signal is 128 plus its number, so SIGKILL (9) gives 137.
      status_ = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      break;
    }
    if (MillisecondsLeft(deadline) == 0) return std::nullopt;
    // Pumping at most 10 ms at a time rechecks waitpid often, and reading meanwhile keeps the
    // child from stalling on a full pipe.
    pump(std::min(MillisecondsLeft(deadline), 10));
  }
  // The child has ended: take what is left in the pipes (children of its own may hold
  // them open, so this is bounded too).
  const Clock::time_point drain_deadline = Clock::now() + std::chrono::seconds(5);
  // Stops when both pipes are closed or after five seconds, whichever comes first.
  while (pump(std::min(MillisecondsLeft(drain_deadline), 50)) &&
         MillisecondsLeft(drain_deadline) > 0) {
  }
  return status_;
}

run_result run_program(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  child_process child(argv);
  const std::optional<int> status = child.wait(timeout);
  // On a timeout the status is -1, and the child's destructor then kills and reaps it.
  return {status.value_or(-1), child.out(), child.err()};
}

}  // namespace clip::tool
