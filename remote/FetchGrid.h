#pragma once
#include <cstdint>

namespace clip::remote {

// The units a remote file is fetched and cached in. A password-sealed or licensed file is a
// 176-byte header and then chunks of 65536 media bytes and a 16-byte tag, each checked
// alone; a unit is one such chunk (the first also carries the header), so a read never
// fetches part of a chunk it must then fetch again. A version 1 file decodes at any byte
// and is fetched on the same grid.
class FetchGrid {
 public:
  // Bytes before the first chunk.
  static constexpr std::uint64_t kHeaderBytes = 176;
  // Bytes of one sealed chunk on disk: media and tag.
  static constexpr std::uint64_t kUnitBytes = 65536 + 16;

  // The unit holding the byte at offset.
  static constexpr std::uint64_t UnitOf(std::uint64_t offset) {
    return offset < kHeaderBytes + kUnitBytes ? 0 : (offset - kHeaderBytes) / kUnitBytes;
  }
  // The offset where unit begins.
  static constexpr std::uint64_t UnitStart(std::uint64_t unit) {
    return unit == 0 ? 0 : kHeaderBytes + unit * kUnitBytes;
  }
};

}  // namespace clip::remote
