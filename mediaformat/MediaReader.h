#pragma once
#include <cstdint>
#include <functional>

namespace clip::mediaformat {

// Reads up to length media bytes at offset into buffer; returns the bytes delivered, 0 at the end
// of the media or on failure. The parsers here read media only through one of these, so the same
// code serves plain files, protected files and bytes in memory.
using MediaReader =
    std::function<std::uint32_t(std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length)>;

// Reads exactly length bytes at offset, fewer only where the media_size bytes of media end; got
// receives the count. False on a short or overlong read inside the media.
bool ReadExact(const MediaReader& read, std::uint64_t media_size, std::uint64_t offset,
               std::uint8_t* buffer, std::uint32_t length, std::uint32_t& got);

// The count bytes at bytes as one big-endian number (count at most 8).
std::uint64_t BigEndian(const std::uint8_t* bytes, int count);

}  // namespace clip::mediaformat
