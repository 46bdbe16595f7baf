/*
 * Decodes FLV tag headers and locates the first tag after the file header, reading fixed
 * big-endian fields through BigEndian and media only through ReadExact.
 */
#include "mediaformat/FlvTagHeader.h"

#include <array>

namespace clip::mediaformat {

FlvTagHeader FlvTagHeader::Parse(const std::uint8_t* bytes) {
  FlvTagHeader tag;
  tag.type = bytes[0] & 0x1F;
  tag.data_size = static_cast<std::uint32_t>(BigEndian(bytes + 1, 3));
  // The 24-bit field gives the low bits and byte 7 the top eight; e.g. 00 00 01 with 02 gives
  // 0x02000001 ms.
  tag.time_ms =
      static_cast<std::uint32_t>(BigEndian(bytes + 4, 3)) | (std::uint32_t{bytes[7]} << 24);
  return tag;
}

std::optional<std::uint64_t> FlvTagHeader::FirstTagOffset(const MediaReader& read,
                                                          std::uint64_t media_size) {
  std::array<std::uint8_t, kFileHeaderBytes> header{};
  std::uint32_t got = 0;
  if (!ReadExact(read, media_size, 0, header.data(), kFileHeaderBytes, got) ||
      got < kFileHeaderBytes) {
    return std::nullopt;
  }
  if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V') return std::nullopt;
  const std::uint64_t data_offset = BigEndian(header.data() + 5, 4);
  // An offset pointing inside the header itself is refused; the usual 9 puts the first tag at 13.
  if (data_offset < kFileHeaderBytes) return std::nullopt;
  return data_offset + kBackPointerBytes;
}

}  // namespace clip::mediaformat
