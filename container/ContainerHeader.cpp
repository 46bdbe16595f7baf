#include "container/ContainerHeader.h"

#include <cstdint>
#include <cstring>

namespace clip::container {

const std::uint8_t ContainerHeader::kSignature[kSignatureSize] = {
    0x12, 0x16, 0x18, 0x16, 0x80, 0x83, 0x88, 0x99,  //
    'K',  'o',  'v',  'a',  'n',  'E',  'n',  'C',  'r', 'y', 'p', 't'};

namespace {

constexpr std::size_t kVersionOffset = ContainerHeader::kSignatureSize;
constexpr std::size_t kHeadLengthOffset = kVersionOffset + 4;

// Fields are little-endian on disk whatever the host order.
std::uint64_t ReadLittleEndian(const std::uint8_t* in, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = (value << 8) | in[i - 1];
  return value;
}

void WriteLittleEndian(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void ContainerHeader::Write(std::uint8_t* out, std::uint64_t head_length) {
  std::memcpy(out, kSignature, kSignatureSize);
  WriteLittleEndian(out + kVersionOffset, kVersion, 4);
  WriteLittleEndian(out + kHeadLengthOffset, head_length, 8);
}

ContainerHeader ContainerHeader::Read(const std::uint8_t* in) {
  ContainerHeader header{};
  std::memcpy(header.signature, in, kSignatureSize);
  header.version = static_cast<std::uint32_t>(ReadLittleEndian(in + kVersionOffset, 4));
  header.head_length = ReadLittleEndian(in + kHeadLengthOffset, 8);
  return header;
}

bool ContainerHeader::HasSignatureAndVersion(const std::uint8_t* in) {
  return std::memcmp(in, kSignature, kSignatureSize) == 0 &&
         ReadLittleEndian(in + kVersionOffset, 4) == kVersion;
}

}  // namespace clip::container
