// cliptool: the command-line companion of clipseal and clipview. The command line and the
// commands live in the library; this file only starts them.
#include <csignal>
#include <iostream>

#include "tools/CommandLine.h"
#include "tools/StandardOutput.h"

int main(int argc, char** argv) {
  // A reader that goes away must surface as a failed write, not kill a seal half way.
  std::signal(SIGPIPE, SIG_IGN);
  const int status = clip::tool::CommandLine().Run(argc, argv);
  // A report that never reached its file fails the command, whatever the command did.
  return clip::tool::FinishStandardOutput(status, std::cerr);
}
