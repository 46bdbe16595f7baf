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

// Appends value as count big-endian bytes (zeros before the eighth).
void PutBigEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int count);
// An ISO media box: its size (in the 64-bit form when large), the four-character type, the body.
std::vector<std::uint8_t> Box(const char* type, const std::vector<std::uint8_t>& body,
                              bool large = false);
// The parts one after another.
std::vector<std::uint8_t> Join(const std::vector<std::vector<std::uint8_t>>& parts);

}  // namespace clip::mediaformat
