/*
 * Scans sibling ISO boxes by reading only each header and jumping by the box size, so each box
 * passed costs one small read.
 */
#include "mediaformat/Mp4Box.h"

#include <array>
#include <cstring>

namespace clip::mediaformat {

std::optional<Mp4Box> Mp4Box::Find(const MediaReader& read, std::uint64_t media_size,
                                   std::uint64_t from, std::uint64_t to, const char* type) {
  if (to > media_size) to = media_size;
  std::uint64_t at = from;
  for (int i = 0; i < kMaxBoxesPerLevel && at < to && to - at >= 8; ++i) {
    std::array<std::uint8_t, 16> header{};
    std::uint32_t got = 0;
    // Sixteen bytes are asked for so a 64-bit size is in hand; near the end only 8 may come.
    if (!ReadExact(read, media_size, at, header.data(), 16, got) || got < 8) return std::nullopt;
    std::uint64_t size = BigEndian(header.data(), 4);
    std::uint64_t header_bytes = 8;
    if (size == 1) {
      // A 64-bit size follows the type.
      if (got < 16) return std::nullopt;
      size = BigEndian(header.data() + 8, 8);
      header_bytes = 16;
    } else if (size == 0) {
      size = to - at;  // the box runs to the end of its parent
    }
    // A size below its header would stop progress, and one beyond to means a damaged header.
    if (size < header_bytes || size > to - at) return std::nullopt;
    // e.g. a box at 100 with size 40 and an 8-byte header gives body 108 and end 140.
    if (std::memcmp(header.data() + 4, type, 4) == 0) return Mp4Box{at + header_bytes, at + size};
    at += size;
  }
  return std::nullopt;
}

}  // namespace clip::mediaformat
