#pragma once
#include <cstdint>

namespace clip::remote {

// The units a remote file is fetched and cached in. A password-sealed or licensed file is a
// header and then chunks of 65536 media bytes and a 16-byte tag, each checked alone; a unit
// is one such chunk (the first also carries the header), so a read never fetches part of a
// chunk it must then fetch again. A version 1 or plain file decodes at any byte and is
// fetched on the grid of the password-sealed header.
class FetchGrid {
 public:
  // Bytes of the password-sealed header, the grid's origin until a file shows another.
  static constexpr std::uint64_t kSealedHeaderBytes = 176;
  // Bytes of one sealed chunk on disk: media and tag.
  static constexpr std::uint64_t kUnitBytes = 65536 + 16;

  // A grid whose chunks start at header_bytes.
  explicit constexpr FetchGrid(std::uint64_t header_bytes = kSealedHeaderBytes)
      : header_bytes_(header_bytes) {}

  // The unit holding the byte at offset.
  constexpr std::uint64_t UnitOf(std::uint64_t offset) const {
    return offset < header_bytes_ + kUnitBytes ? 0 : (offset - header_bytes_) / kUnitBytes;
  }
  // The offset where unit begins.
  constexpr std::uint64_t UnitStart(std::uint64_t unit) const {
    return unit == 0 ? 0 : header_bytes_ + unit * kUnitBytes;
  }
  // Where the first chunk begins.
  constexpr std::uint64_t header_bytes() const { return header_bytes_; }

 private:
  std::uint64_t header_bytes_;
};

}  // namespace clip::remote
