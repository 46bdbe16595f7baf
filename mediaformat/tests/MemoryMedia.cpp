/*
 * In-memory media for the parser tests: whole fixtures, readers that copy out bounded pieces, and
 * builders for big-endian fields and ISO boxes.
 */
#include "mediaformat/tests/MemoryMedia.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace clip::mediaformat {

MemoryMedia MemoryMedia::Fixture(const std::string& name) {
  // CLIP_FLV_FIXTURES comes from the build. A stream that fails to open yields no bytes, so a
  // missing fixture is empty media.
  std::ifstream in(std::string(CLIP_FLV_FIXTURES) + "/" + name, std::ios::binary);
  return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
}

MediaReader MemoryMedia::Reader(std::uint32_t piece) const {
  // The reader holds this, so it must not outlive the MemoryMedia. Each call copies min(length,
  // piece, remaining) bytes and returns 0 at or past the end.
  return [this, piece](std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
    if (offset >= bytes.size()) return std::uint32_t{0};
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>({length, piece, bytes.size() - offset}));
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), n, buffer);
    return n;
  };
}

MemoryMedia MemoryMedia::CutAt(std::uint64_t at) const {
  return {
      std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(at))};
}

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) {
    // Positions eight and up get zero, because shifting a 64-bit value by 64 or more is undefined.
    // For example, 0x0102 over four bytes gives 00 00 01 02.
    out.push_back(i < 8 ? static_cast<std::uint8_t>(value >> (8 * i)) : std::uint8_t{0});
  }
}

std::vector<std::uint8_t> Box(const char* type, const std::vector<std::uint8_t>& body, bool large) {
  std::vector<std::uint8_t> out;
  // Reserved whole: GCC's optimiser warns of overflows in the growth of a vector filled
  // piece by piece (-Wstringop-overflow), which cannot happen.
  out.reserve(16 + body.size());
  // The large form writes size 1 and puts the true size, header included, in eight bytes after the
  // type.
  PutBigEndian(out, large ? 1 : 8 + body.size(), 4);
  out.insert(out.end(), type, type + 4);
  if (large) PutBigEndian(out, 16 + body.size(), 8);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::vector<std::uint8_t> Join(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace clip::mediaformat
