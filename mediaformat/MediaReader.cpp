/*
 * Provides the bounded reading and big-endian decoding shared by the format parsers.
 */
#include "mediaformat/MediaReader.h"

#include <algorithm>

namespace clip::mediaformat {

bool ReadExact(const MediaReader& read, std::uint64_t media_size, std::uint64_t offset,
               std::uint8_t* buffer, std::uint32_t length, std::uint32_t& got) {
  got = 0;
  // Reading at or past the end succeeds with got 0; callers check got.
  if (offset >= media_size) return true;
  const auto wanted =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(length, media_size - offset));
  while (got < wanted) {
    const std::uint32_t n = read(offset + got, buffer + got, wanted - got);
    // A reader that stalls or claims more than asked fails the read instead of looping or
    // overrunning buffer.
    if (n == 0 || n > wanted - got) return false;
    got += n;
  }
  return true;
}

std::uint64_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint64_t value = 0;
  // e.g. 01 02 03 gives 0x010203 = 66051.
  for (int i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace clip::mediaformat
