#include "player/media/tests/timed_media.h"

#include <algorithm>

#include "player/media/tests/media_test_files.h"

namespace clip::media {

namespace {

void put_big_endian(std::vector<std::uint8_t>& out, std::uint64_t value, int count) {
  for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> timed_mp4(std::size_t size, std::uint32_t duration_ms,
                                    std::uint32_t seed) {
  std::vector<std::uint8_t> out;
  // Reserved whole: GCC's optimiser warns of overflows in the growth of a vector filled
  // piece by piece (-Wstringop-overflow), which cannot happen.
  out.reserve(std::max<std::size_t>(size, 256));
  put_big_endian(out, 16, 4);
  out.insert(out.end(), {'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 2, 0});
  // moov holding a version-0 mvhd: 8 + 100 bytes.
  put_big_endian(out, 8 + 108, 4);
  out.insert(out.end(), {'m', 'o', 'o', 'v'});
  put_big_endian(out, 108, 4);
  out.insert(out.end(), {'m', 'v', 'h', 'd', 0, 0, 0, 0});
  put_big_endian(out, 0, 8);  // creation and modification times
  put_big_endian(out, 1000, 4);
  put_big_endian(out, duration_ms, 4);
  out.resize(out.size() + 80);
  const std::size_t data_bytes = size > out.size() + 8 ? size - out.size() - 8 : 0;
  put_big_endian(out, 8 + data_bytes, 4);
  out.insert(out.end(), {'m', 'd', 'a', 't'});
  const std::vector<std::uint8_t> data = media_test_files::random_bytes(data_bytes, seed);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

}  // namespace clip::media
