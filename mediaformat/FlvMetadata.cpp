/*
 * Reads an FLV's onMetaData script tag. Read walks at most kTagsBeforeMetadata tags from the first
 * one and loads each script tag's payload whole. It hands that payload to Parse, which checks the
 * onMetaData name and scans the top-level properties through Amf0Reader. A failed read or a tag
 * running past the media gives empty. A malformed property ends parsing, keeping what was found so
 * far.
 */
#include "mediaformat/FlvMetadata.h"

#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "mediaformat/Amf0Reader.h"
#include "mediaformat/FlvTagHeader.h"

namespace clip::mediaformat {

namespace {

// A year of media: anything longer is a damaged or forged field, not a recording.
constexpr double kMaxDurationSeconds = 365.0 * 24 * 3600;

}  // namespace

std::optional<FlvMetadata> FlvMetadata::Parse(const std::uint8_t* payload, std::size_t size) {
  Amf0Reader amf(payload, size);
  std::uint8_t marker = 0;
  std::string_view name;
  if (!amf.ReadByte(marker) || marker != Amf0Reader::kString || !amf.ReadShortString(name) ||
      name != "onMetaData") {
    return std::nullopt;
  }
  FlvMetadata metadata;
  // A name without a readable property list still counts as onMetaData, just with no fields set.
  if (!amf.ReadByte(marker) || !amf.EnterProperties(marker)) return metadata;
  for (;;) {
    std::string_view key;
    if (!amf.ReadShortString(key) || key.empty()) return metadata;
    std::uint8_t value_marker = 0;
    if (!amf.PeekByte(value_marker)) return metadata;
    if (key == "keyframes") {
      // Only the value's type is checked; the table itself is passed over by SkipValue below.
      metadata.own_keyframe_index =
          value_marker == Amf0Reader::kObject || value_marker == Amf0Reader::kEcmaArray;
    } else if (key == "duration" && value_marker == Amf0Reader::kNumber) {
      double seconds = 0;
      // The marker was only peeked, so it is taken before the number body is read.
      if (!amf.Take(1) || !amf.ReadNumberBody(seconds)) return metadata;
      // Example: 12.3456 s gives llround(12345.6) = 12346 ms; NaN, infinity, zero, negatives or
      // more than a year leave duration_ms unset.
      if (std::isfinite(seconds) && seconds > 0 && seconds <= kMaxDurationSeconds) {
        metadata.duration_ms = static_cast<std::uint64_t>(std::llround(seconds * 1000));
      }
      continue;
    }
    if (!amf.SkipValue(1)) return metadata;
  }
}

std::optional<FlvMetadata> FlvMetadata::Read(const MediaReader& read, std::uint64_t media_size) {
  const std::optional<std::uint64_t> first = FlvTagHeader::FirstTagOffset(read, media_size);
  if (!first) return std::nullopt;
  std::uint64_t at = *first;
  for (int i = 0; i < kTagsBeforeMetadata; ++i) {
    std::array<std::uint8_t, FlvTagHeader::kBytes> header{};
    std::uint32_t got = 0;
    if (!ReadExact(read, media_size, at, header.data(), FlvTagHeader::kBytes, got) ||
        got < FlvTagHeader::kBytes) {
      return std::nullopt;
    }
    const FlvTagHeader tag = FlvTagHeader::Parse(header.data());
    const std::uint64_t payload_at = at + FlvTagHeader::kBytes;
    // The header read succeeded only if payload_at is within the media, so this subtraction cannot
    // wrap.
    if (tag.data_size > media_size - payload_at) return std::nullopt;
    if (tag.type == FlvTagHeader::kScript) {
      std::vector<std::uint8_t> payload(tag.data_size);
      // An empty script tag is handed to Parse without any read.
      if (tag.data_size != 0 &&
          (!ReadExact(read, media_size, payload_at, payload.data(), tag.data_size, got) ||
           got < tag.data_size)) {
        return std::nullopt;
      }
      // A script tag that is not onMetaData is passed over, so it does not hide a later one.
      if (auto metadata = Parse(payload.data(), payload.size())) return metadata;
    }
    // The payload is followed by its back-pointer; e.g. a tag at 13 with 100 payload bytes puts
    // the next at 13 + 11 + 100 + 4 = 128.
    at = payload_at + tag.data_size + FlvTagHeader::kBackPointerBytes;
  }
  return std::nullopt;
}

}  // namespace clip::mediaformat
