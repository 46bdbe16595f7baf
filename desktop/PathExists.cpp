#include "desktop/PathExists.h"

#include <sys/stat.h>

#include <string>

namespace clip::desktop {

bool PathExists(const std::string& path) {
  // An embedded NUL would silently shorten the path the system sees.
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace clip::desktop
