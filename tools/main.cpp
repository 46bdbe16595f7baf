// cliptool: the command-line companion of clipseal and clipview. The command line and the
// commands live in the library; this file only starts them.
#include <csignal>

#include "tools/CommandLine.h"

int main(int argc, char** argv) {
  // A reader that goes away must surface as a failed write, not kill a seal half way.
  std::signal(SIGPIPE, SIG_IGN);
  return clip::tool::CommandLine().Run(argc, argv);
}
