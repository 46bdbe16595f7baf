#include "mediaformat/tests/MemoryMedia.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace clip::mediaformat {

MemoryMedia MemoryMedia::Fixture(const std::string& name) {
  std::ifstream in(std::string(CLIP_FLV_FIXTURES) + "/" + name, std::ios::binary);
  return {std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {})};
}

MediaReader MemoryMedia::Reader(std::uint32_t piece) const {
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

}  // namespace clip::mediaformat
