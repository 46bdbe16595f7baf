#pragma once
#include <cstdint>
#include <optional>

#include "mediaformat/MediaReader.h"

namespace clip::mediaformat {

// What an FLV's onMetaData script tag says that the player uses: whether it carries a keyframe
// index of its own (the one a metadata tool writes) and the play time. Writers differ in how
// they store both the metadata and its "keyframes": as an object or as an ECMA array; both are
// read alike.
struct FlvMetadata {
  // Tags looked at for the onMetaData script tag before giving up.
  static constexpr int kTagsBeforeMetadata = 8;

  // True when the top-level properties include "keyframes" as an object or an ECMA array.
  bool own_keyframe_index = false;
  // The "duration" property in milliseconds; empty when it is missing, not a number, not
  // positive, or beyond any real recording.
  std::optional<std::uint64_t> duration_ms;

  // The first onMetaData among the media's first tags; empty when the media is not FLV or has
  // none there. Properties after a malformed one are not read. A script tag is at most 16 MiB,
  // the limit of its 24-bit size.
  static std::optional<FlvMetadata> Read(const MediaReader& read, std::uint64_t media_size);
  // The metadata in the payload of one script tag; empty when it is not an onMetaData.
  static std::optional<FlvMetadata> Parse(const std::uint8_t* payload, std::size_t size);
};

}  // namespace clip::mediaformat
