#include "tools/StandardOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace clip::tool {

int FinishStandardOutput(int status, std::ostream& err) {
  // std::cout hands its bytes to stdout's buffer; a failure may show on either, and
  // the last one only when the descriptor is closed (a file on a network share).
  std::cout.flush();
  errno = 0;
  bool failed = std::cout.fail();
  failed = std::fflush(stdout) != 0 || failed;
  failed = std::ferror(stdout) != 0 || failed;
  const int flush_error = errno;
  errno = 0;
  const bool close_failed = std::fclose(stdout) != 0;
  const int error = close_failed ? errno : flush_error;
  if (!failed && !close_failed) return status;
  if (error != EPIPE) {
    err << "cliptool: writing the standard output failed"
        << (error > 0 ? std::string(": ") + std::strerror(error) : std::string()) << std::endl;
  }
  return 1;
}

}  // namespace clip::tool
