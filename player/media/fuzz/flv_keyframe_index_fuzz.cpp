// Scans the input as FLV media, whole and through a reader that hands out a few bytes at a time,
// and checks that both agree, that no read reaches past the media, and that every keyframe found
// lies inside the media in file order. Also looks for an index of the media's own.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "player/media/flv_keyframe_index.h"

using clip::media::flv_keyframe_index;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

flv_keyframe_index::media_reader reader(const std::uint8_t* data, std::size_t size,
                                        std::uint32_t piece) {
  return [data, size, piece](std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
    require(offset < size && length <= size - offset);
    const std::uint32_t n = std::min(length, piece);
    std::memcpy(buffer, data + offset, n);
    return n;
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto whole = flv_keyframe_index::scan(reader(data, size, 0xFFFFFFFF), size);
  const auto pieces = flv_keyframe_index::scan(reader(data, size, 3), size);
  require(whole.has_value() == pieces.has_value());
  if (whole) {
    require(whole->keyframes() == pieces->keyframes());
    require(whole->keyframes().size() <= flv_keyframe_index::kMaxKeyframes);
    for (std::size_t i = 0; i < whole->keyframes().size(); ++i) {
      const flv_keyframe_index::keyframe& frame = whole->keyframes()[i];
      require(frame.position + 11 <= size);
      if (i > 0) {
        require(frame.position > whole->keyframes()[i - 1].position);
        require(frame.time_ms >= whole->keyframes()[i - 1].time_ms);
      }
    }
    require(whole->to_json().size() >= 26);
  }
  const bool own = flv_keyframe_index::has_own_index(reader(data, size, 0xFFFFFFFF), size);
  require(own == flv_keyframe_index::has_own_index(reader(data, size, 5), size));
  return 0;
}
