#include "mediaformat/Mp4VideoCodec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "mediaformat/MediaKind.h"
#include "mediaformat/Mp4Box.h"

namespace clip::mediaformat {

namespace {

// Bytes of a visual sample entry before its child boxes: the common sample entry (8) and the
// visual fields (70).
constexpr std::uint64_t kVisualEntryBytes = 78;

std::string Hex2(std::uint8_t value) {
  std::array<char, 3> text{};
  std::snprintf(text.data(), text.size(), "%02X", value);
  return text.data();
}

std::string HexNumber(std::uint32_t value) {
  std::array<char, 9> text{};
  std::snprintf(text.data(), text.size(), "%X", value);
  return text.data();
}

// Letters and digits only: the name goes into a reply header and a MIME type's parameter.
bool Printable(const std::uint8_t* type) {
  return std::all_of(type, type + 4, [](std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  });
}

// "avc1.PPCCLL": profile, constraint flags and level of the decoder configuration.
std::string AvcName(const std::string& type, const std::array<std::uint8_t, 13>& config) {
  return type + '.' + Hex2(config[1]) + Hex2(config[2]) + Hex2(config[3]);
}

// "hvc1.<space><profile>.<compatibility>.<tier><level>[.<constraint>...]", the compatibility
// flags bit-reversed and the constraint bytes without the zeros at their end.
std::string HevcName(const std::string& type, const std::array<std::uint8_t, 13>& config) {
  static constexpr std::array<const char*, 4> kSpaces = {"", "A", "B", "C"};
  const std::uint8_t first = config[1];
  std::uint32_t flags = static_cast<std::uint32_t>(BigEndian(config.data() + 2, 4));
  std::uint32_t reversed = 0;
  for (int i = 0; i < 32; ++i) {
    reversed = (reversed << 1) | (flags & 1);
    flags >>= 1;
  }
  std::string name = type + '.' + kSpaces[first >> 6] + std::to_string(first & 0x1f) + '.' +
                     HexNumber(reversed) + '.' + ((first & 0x20) != 0 ? 'H' : 'L') +
                     std::to_string(config[12]);
  std::size_t end = 12;
  while (end > 6 && config[end - 1] == 0) --end;
  for (std::size_t i = 6; i < end; ++i) name += '.' + HexNumber(config[i]);
  return name;
}

// The name of the sample entry of that type whose box is entry.
std::optional<std::string> EntryName(const MediaReader& read, std::uint64_t media_size,
                                     const std::string& type, const Mp4Box& entry) {
  std::uint32_t got = 0;
  const bool avc = type == "avc1" || type == "avc3";
  const bool hevc = type == "hvc1" || type == "hev1";
  if ((!avc && !hevc) || entry.end - entry.body < kVisualEntryBytes) return type;
  const std::optional<Mp4Box> config = Mp4Box::Find(
      read, media_size, entry.body + kVisualEntryBytes, entry.end, avc ? "avcC" : "hvcC");
  const std::uint64_t needed = avc ? 4 : 13;
  std::array<std::uint8_t, 13> bytes{};
  if (!config || config->end - config->body < needed ||
      !ReadExact(read, media_size, config->body, bytes.data(), static_cast<std::uint32_t>(needed),
                 got) ||
      got < needed) {
    return type;
  }
  return avc ? AvcName(type, bytes) : HevcName(type, bytes);
}

}  // namespace

std::optional<std::string> Mp4VideoCodec::Read(const MediaReader& read, std::uint64_t media_size) {
  // Other media is not walked as boxes: the signature of an FLV reads as a box of a gigabyte.
  std::array<std::uint8_t, 16> head{};
  std::uint32_t got = 0;
  if (!ReadExact(read, media_size, 0, head.data(), 16, got) ||
      SniffMediaKind(head.data(), got) != MediaKind::kMp4) {
    return std::nullopt;
  }
  const std::optional<Mp4Box> movie = Mp4Box::Find(read, media_size, 0, media_size, "moov");
  if (!movie) return std::nullopt;
  std::uint64_t from = movie->body;
  for (int i = 0; i < kMaxTracks; ++i) {
    const std::optional<Mp4Box> track = Mp4Box::Find(read, media_size, from, movie->end, "trak");
    if (!track) return std::nullopt;
    from = track->end;
    const std::optional<Mp4Box> media = track->Child(read, media_size, "mdia");
    const std::optional<Mp4Box> handler =
        media ? media->Child(read, media_size, "hdlr") : std::nullopt;
    // Version and flags, a predefined zero, then the handler type.
    std::array<std::uint8_t, 12> handler_bytes{};
    if (!handler || handler->end - handler->body < 12 ||
        !ReadExact(read, media_size, handler->body, handler_bytes.data(), 12, got) || got < 12 ||
        std::memcmp(handler_bytes.data() + 8, "vide", 4) != 0) {
      continue;
    }
    std::optional<Mp4Box> descriptions = media->Child(read, media_size, "minf");
    if (descriptions) descriptions = descriptions->Child(read, media_size, "stbl");
    if (descriptions) descriptions = descriptions->Child(read, media_size, "stsd");
    // Version and flags and the entry count come before the first entry.
    if (!descriptions || descriptions->end - descriptions->body < 16) return std::nullopt;
    std::array<std::uint8_t, 8> entry_header{};
    if (!ReadExact(read, media_size, descriptions->body + 8, entry_header.data(), 8, got) ||
        got < 8 || !Printable(entry_header.data() + 4)) {
      return std::nullopt;
    }
    const std::string type(entry_header.begin() + 4, entry_header.end());
    const std::optional<Mp4Box> entry =
        Mp4Box::Find(read, media_size, descriptions->body + 8, descriptions->end, type.c_str());
    if (!entry) return std::nullopt;
    return EntryName(read, media_size, type, *entry);
  }
  return std::nullopt;
}

}  // namespace clip::mediaformat
