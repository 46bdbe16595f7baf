#include "mediaformat/Mp4MovieHeader.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace clip::mediaformat {

namespace {

// A year of media: anything longer is a damaged or forged field, not a recording.
constexpr std::uint64_t kMaxDurationMs = 365ull * 24 * 3600 * 1000;

// Where a box of the given type starts and ends, found among the boxes in [from, to).
struct Box {
  std::uint64_t body = 0;
  std::uint64_t end = 0;
};

std::optional<Box> FindBox(const MediaReader& read, std::uint64_t media_size, std::uint64_t from,
                           std::uint64_t to, const char* type) {
  std::uint64_t at = from;
  for (int i = 0; i < Mp4MovieHeader::kMaxBoxesPerLevel && to - at >= 8; ++i) {
    std::array<std::uint8_t, 16> header{};
    std::uint32_t got = 0;
    if (!ReadExact(read, media_size, at, header.data(), 16, got) || got < 8) return std::nullopt;
    std::uint64_t size = BigEndian(header.data(), 4);
    std::uint64_t header_bytes = 8;
    if (size == 1) {
      // A 64-bit size follows the type.
      if (got < 16) return std::nullopt;
      size = BigEndian(header.data() + 8, 8);
      header_bytes = 16;
    } else if (size == 0) {
      size = to - at;  // the box runs to the end of its parent
    }
    if (size < header_bytes || size > to - at) return std::nullopt;
    if (std::memcmp(header.data() + 4, type, 4) == 0) return Box{at + header_bytes, at + size};
    at += size;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Mp4MovieHeader> Mp4MovieHeader::Read(const MediaReader& read,
                                                   std::uint64_t media_size) {
  const std::optional<Box> movie = FindBox(read, media_size, 0, media_size, "moov");
  if (!movie) return std::nullopt;
  const std::optional<Box> header = FindBox(read, media_size, movie->body, movie->end, "mvhd");
  if (!header) return std::nullopt;

  // Version and flags, then creation and modification times, the time scale and the duration:
  // 32-bit times and duration in version 0, 64-bit ones in version 1.
  std::array<std::uint8_t, 32> fields{};
  std::uint32_t got = 0;
  const std::uint64_t body_bytes = header->end - header->body;
  if (body_bytes < 20 ||
      !ReadExact(read, media_size, header->body, fields.data(),
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(body_bytes, fields.size())),
                 got)) {
    return std::nullopt;
  }
  Mp4MovieHeader result;
  if (fields[0] == 1) {
    if (got < 32) return std::nullopt;
    result.time_scale = static_cast<std::uint32_t>(BigEndian(fields.data() + 20, 4));
    result.duration = BigEndian(fields.data() + 24, 8);
  } else if (fields[0] == 0) {
    if (got < 20) return std::nullopt;
    result.time_scale = static_cast<std::uint32_t>(BigEndian(fields.data() + 12, 4));
    result.duration = BigEndian(fields.data() + 16, 4);
    if (result.duration == 0xFFFFFFFFu) result.duration = ~std::uint64_t{0};
  } else {
    return std::nullopt;
  }
  return result;
}

std::optional<std::uint64_t> Mp4MovieHeader::DurationMs() const {
  if (time_scale == 0 || duration == 0 || duration == ~std::uint64_t{0}) return std::nullopt;
  if (duration / time_scale > kMaxDurationMs / 1000) return std::nullopt;
  // Whole seconds and the rest apart, so that no product overflows.
  const std::uint64_t ms = duration / time_scale * 1000 + duration % time_scale * 1000 / time_scale;
  if (ms == 0 || ms > kMaxDurationMs) return std::nullopt;
  return ms;
}

}  // namespace clip::mediaformat
