#pragma once
#include <optional>
#include <ostream>
#include <string>

namespace clip::desktop {

// The command line of a window program, `PROGRAM [FILE]`, `--help` or `--version`, read
// with wxCmdLineParser before any window or display is needed.
struct WindowCommandLine {
  // Set when the program must end at once with this status: 0 after the help or the
  // version was printed, 2 for bad usage.
  std::optional<int> exitStatus;
  // The FILE argument in the file system's spelling; empty without one.
  std::string file;

  // Reads argv. Help and version go to out; an error and the usage go to err.
  // The version line names program.
  static WindowCommandLine Parse(int argc, char** argv, const std::string& program,
                                 const std::string& description, std::ostream& out,
                                 std::ostream& err);
};

}  // namespace clip::desktop
