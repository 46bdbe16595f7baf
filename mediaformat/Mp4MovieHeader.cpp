#include "mediaformat/Mp4MovieHeader.h"

#include <algorithm>
#include <array>

#include "mediaformat/Mp4Box.h"

namespace clip::mediaformat {

namespace {

// A year of media: anything longer is a damaged or forged field, not a recording.
constexpr std::uint64_t kMaxDurationMs = 365ull * 24 * 3600 * 1000;

}  // namespace

std::optional<Mp4MovieHeader> Mp4MovieHeader::Read(const MediaReader& read,
                                                   std::uint64_t media_size) {
  const std::optional<Mp4Box> movie = Mp4Box::Find(read, media_size, 0, media_size, "moov");
  if (!movie) return std::nullopt;
  const std::optional<Mp4Box> header = movie->Child(read, media_size, "mvhd");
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
