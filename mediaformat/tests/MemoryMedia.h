#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// Media held in memory for the parser tests, read from a fixture or built byte by byte.
struct MemoryMedia {
  std::vector<std::uint8_t> bytes;

  // The fixture of that name from the fixtures folder; empty when it cannot be read.
  static MemoryMedia Fixture(const std::string& name);
  // A reader over bytes that hands out at most piece bytes per call.
  MediaReader Reader(std::uint32_t piece = 0xFFFFFFFF) const;
  // The bytes up to offset at.
  MemoryMedia CutAt(std::uint64_t at) const;
  std::uint64_t Size() const { return bytes.size(); }
};

}  // namespace clip::mediaformat
