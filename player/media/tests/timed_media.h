#pragma once
#include <cstdint>
#include <vector>

namespace clip::media {

// MP4 media of size bytes whose movie header says it plays for duration_ms: a file type box, the
// movie box with its header and a data box of pseudo-random bytes filling the rest, so that its
// average rate is known to the player without any real coding.
std::vector<std::uint8_t> timed_mp4(std::size_t size, std::uint32_t duration_ms,
                                    std::uint32_t seed);

}  // namespace clip::media
