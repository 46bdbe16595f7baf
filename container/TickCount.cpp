#include "container/TickCount.h"

#include <time.h>

#include <cstdint>

namespace clip::container {

std::uint32_t TickCountMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                  static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
  // Truncation is intended: callers treat the value as a wrapping 32-bit counter.
  return static_cast<std::uint32_t>(ms);
}

}  // namespace clip::container
