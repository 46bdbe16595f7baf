#pragma once
#include <cstddef>
#include <cstdint>

namespace clip::container {

// Numbers of the protected-file headers: little-endian on disk whatever the host order, in
// fields of 1 to 8 bytes.
struct LittleEndian {
  // The value of the bytes-long field at in.
  static constexpr std::uint64_t Read(const std::uint8_t* in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes; i > 0; --i) value = (value << 8) | in[i - 1];
    return value;
  }
  // Writes the low bytes of value into the bytes-long field at out; higher bytes are dropped.
  static constexpr void Write(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
};

}  // namespace clip::container
