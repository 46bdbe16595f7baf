/*
 * Turns a failure status into words: the system's text for an error number carried in the low
 * half, otherwise the status in hexadecimal.
 */
#include "tools/StatusText.h"

#include <cstdio>
#include <cstring>

namespace clip::tool {

using clip::container::Status;

std::string StatusText(Status status) {
  if ((status & 0xFFFF0000u) == 0x80070000u && (status & 0xFFFFu) != 0) {
    return std::strerror(static_cast<int>(status & 0xFFFFu));
  }
  char text[32];
  std::snprintf(text, sizeof text, "failure 0x%08X", static_cast<unsigned>(status));
  return text;
}

}  // namespace clip::tool
