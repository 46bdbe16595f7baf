#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace clip::tool {

class PasswordPrompt;

// `cliptool cat FILE [--start N] [--length N]`: writes the plain media of a protected or
// plain file (or a byte range of it) to a file descriptor, through the player's own
// random-access source, in large blocks read ahead on two threads.
class CatCommand {
 public:
  // Exit status when the output is a terminal: the command line is to be changed.
  static constexpr int kTerminalOutput = 2;

  // Media goes to out_fd (standard output in the program), messages to err.
  CatCommand(int out_fd, std::ostream& err) : out_fd_(out_fd), err_(err) {}

  // Writes length bytes (all when empty; clamped to the end) from media offset start.
  // 0 on success; 1 when the file cannot be read, start lies past the end, or the output
  // fails (a reader that went away ends the command quietly); kTerminalOutput, before
  // anything is read, when out_fd is a terminal.
  int Run(const std::string& path, std::uint64_t start, std::optional<std::uint64_t> length);
  // Where the password of a password-sealed file comes from; without one such files are refused.
  void SetPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }

 private:
  int Fail(const std::string& path, const std::string& reason);
  // Writes all of bytes; false when the output failed (quietly when its reader left).
  bool WriteAll(const std::uint8_t* bytes, std::size_t count);

  int out_fd_;
  std::ostream& err_;
  PasswordPrompt* prompt_ = nullptr;
};

}  // namespace clip::tool
