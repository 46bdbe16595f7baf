/*
 * Chooses a duration source by sniffing the first 8 bytes: FLV goes to FlvMetadata, MP4/F4V to the
 * movie header's DurationMs, and anything else gets empty.
 */
#include "mediaformat/MediaDuration.h"

#include <array>

#include "mediaformat/FlvMetadata.h"
#include "mediaformat/MediaKind.h"
#include "mediaformat/Mp4MovieHeader.h"

namespace clip::mediaformat {

std::optional<std::uint64_t> MediaDuration::FromHeaders(const MediaReader& read,
                                                        std::uint64_t media_size) {
  std::array<std::uint8_t, 8> first{};
  std::uint32_t got = 0;
  // Short media passes a got below 8, so it is sniffed on only the bytes there are.
  if (!ReadExact(read, media_size, 0, first.data(), 8, got)) return std::nullopt;
  switch (SniffMediaKind(first.data(), got)) {
    case MediaKind::kFlv:
      // Metadata without a usable duration also gives empty.
      if (const auto metadata = FlvMetadata::Read(read, media_size)) return metadata->duration_ms;
      return std::nullopt;
    case MediaKind::kMp4:
      if (const auto header = Mp4MovieHeader::Read(read, media_size)) return header->DurationMs();
      return std::nullopt;
    case MediaKind::kUnknown:
      break;
  }
  return std::nullopt;
}

}  // namespace clip::mediaformat
