/*
 * Lays out and checks the 32-byte header: the signature in bytes 0..20, a 4-byte version at 20 and
 * an 8-byte head length at 24, both little-endian. Write fills all three fields. Read copies them
 * as found, and HasSignatureAndVersion looks at the first 24 bytes only.
 */
#include "container/ContainerHeader.h"

#include <cstdint>
#include <cstring>

#include "container/LittleEndian.h"

namespace clip::container {

const std::uint8_t ContainerHeader::kSignature[kSignatureSize] = {
    0x12, 0x16, 0x18, 0x16, 0x80, 0x83, 0x88, 0x99,  //
    'K',  'o',  'v',  'a',  'n',  'E',  'n',  'C',  'r', 'y', 'p', 't'};

namespace {

constexpr std::size_t kVersionOffset = ContainerHeader::kSignatureSize;
constexpr std::size_t kHeadLengthOffset = kVersionOffset + 4;

}  // namespace

void ContainerHeader::Write(std::uint8_t* out, std::uint64_t head_length) {
  std::memcpy(out, kSignature, kSignatureSize);
  // The version written is always kVersion, the value HasSignatureAndVersion requires.
  LittleEndian::Write(out + kVersionOffset, kVersion, 4);
  LittleEndian::Write(out + kHeadLengthOffset, head_length, 8);
}

ContainerHeader ContainerHeader::Read(const std::uint8_t* in) {
  ContainerHeader header{};
  std::memcpy(header.signature, in, kSignatureSize);
  header.version = static_cast<std::uint32_t>(LittleEndian::Read(in + kVersionOffset, 4));
  header.head_length = LittleEndian::Read(in + kHeadLengthOffset, 8);
  return header;
}

bool ContainerHeader::HasSignatureAndVersion(const std::uint8_t* in) {
  return std::memcmp(in, kSignature, kSignatureSize) == 0 &&
         LittleEndian::Read(in + kVersionOffset, 4) == kVersion;
}

}  // namespace clip::container
