#pragma once
#include <cstddef>
#include <cstdint>

namespace clip::container {

// The 32 bytes at the start of every protected file (little-endian).
struct ContainerHeader {
  // Size of the header on disk.
  static constexpr std::size_t kSize = 32;
  // Size of the signature that opens the header.
  static constexpr std::size_t kSignatureSize = 20;
  // The only version ever written.
  static constexpr std::uint32_t kVersion = 1;
  // 8 marker bytes followed by the 12 letters "KovanEnCrypt".
  static const std::uint8_t kSignature[kSignatureSize];

  std::uint8_t signature[kSignatureSize];
  std::uint32_t version;
  std::uint64_t head_length;

  // Writes a header for a head block of head_length bytes into out[0..32).
  static void Write(std::uint8_t* out, std::uint64_t head_length);
  // Reads the three fields from in[0..32) as stored, without judging them.
  static ContainerHeader Read(const std::uint8_t* in);
  // True when in[0..24) holds the signature and version 1; the head length is not looked at.
  static bool HasSignatureAndVersion(const std::uint8_t* in);
};

}  // namespace clip::container
