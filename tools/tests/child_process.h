#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace clip::tool {

// A program run as a child process for the tests: standard input from /dev/null, standard
// output and error collected through pipes (or output to a descriptor of the test's own,
// such as a terminal). Every wait is bounded; a child still running at destruction is killed.
class child_process {
 public:
  // Starts argv[0] with argv; out_fd, when >= 0, becomes the child's standard output.
  explicit child_process(const std::vector<std::string>& argv, int out_fd = -1);
  ~child_process();
  child_process(const child_process&) = delete;
  child_process& operator=(const child_process&) = delete;

  // Sends a signal to the child.
  void signal(int number);
  // Collects output until a whole line is on standard output; the line without its
  // newline, or nothing when the output ended or the time ran out first.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Closes the reading end of the standard output pipe, as a reader that went away.
  void close_output();
  // Collects output until the child ends; its exit status (128 + signal when killed),
  // or nothing when it still runs after timeout.
  std::optional<int> wait(std::chrono::milliseconds timeout);

  // Standard output collected so far, lines already returned by read_line excluded.
  const std::string& out() const { return out_; }
  // Standard error collected so far.
  const std::string& err() const { return err_; }

 private:
  // Reads whatever is ready within wait_ms; false when both pipes have ended.
  bool pump(int wait_ms);

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  std::string out_;
  std::string err_;
  std::optional<int> status_;
};

// What a finished run of a program gave.
struct run_result {
  // Exit status, or -1 when the program had to be killed after the time ran out.
  int status = -1;
  // Everything on standard output.
  std::string out;
  // Everything on standard error.
  std::string err;
};

// Runs argv to the end, for at most timeout.
run_result run_program(const std::vector<std::string>& argv,
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

}  // namespace clip::tool
