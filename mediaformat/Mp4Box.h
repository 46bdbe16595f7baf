#pragma once
#include <cstdint>
#include <optional>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// One box of an ISO media file (MP4, F4V): where its payload starts and where the box ends.
// Found by reading box headers only, so a box anywhere in a large file costs a few small reads.
struct Mp4Box {
  // Boxes looked at on each level before giving up, so that a file of tiny boxes costs little.
  static constexpr int kMaxBoxesPerLevel = 1024;

  // Media offset of the first byte after the box's header.
  std::uint64_t body = 0;
  // Media offset of the first byte after the box.
  std::uint64_t end = 0;

  // The first box of the four-character type among the boxes that follow each other in [from,
  // to) of the media_size bytes read delivers; empty when none is there, or when a box header on
  // the way is cut short or claims more than its parent holds.
  static std::optional<Mp4Box> Find(const MediaReader& read, std::uint64_t media_size,
                                    std::uint64_t from, std::uint64_t to, const char* type);
  // The same inside this box's payload.
  std::optional<Mp4Box> Child(const MediaReader& read, std::uint64_t media_size,
                              const char* type) const {
    return Find(read, media_size, body, end, type);
  }
};

}  // namespace clip::mediaformat
