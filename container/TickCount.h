#pragma once
#include <cstdint>

namespace clip::container {

// Milliseconds since an arbitrary start, truncated to 32 bits (wraps about every
// 49.7 days): the monotonic clock stands in for the system tick counter that the
// format's key seeding and the stream pacing were designed around.
std::uint32_t TickCountMs();

}  // namespace clip::container
