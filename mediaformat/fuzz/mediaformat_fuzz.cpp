// Reads the input as media with every parser of this library, whole and through a reader that
// hands out a few bytes at a time, and checks that both agree, that no read reaches past the
// media, and that every keyframe found lies inside the media in file order.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mediaformat/FlvKeyframeIndex.h"
#include "mediaformat/FlvMetadata.h"
#include "mediaformat/MediaDuration.h"
#include "mediaformat/Mp4MovieHeader.h"
#include "mediaformat/Mp4VideoCodec.h"

using clip::mediaformat::FlvKeyframeIndex;
using clip::mediaformat::FlvMetadata;
using clip::mediaformat::MediaDuration;
using clip::mediaformat::MediaReader;
using clip::mediaformat::Mp4MovieHeader;
using clip::mediaformat::Mp4VideoCodec;

namespace {

// Aborts rather than returning, so the fuzzer records any failed check as a crash together with
// the input that caused it.
void Require(bool condition) {
  if (!condition) std::abort();
}

// Copies at most piece bytes per call from offset, so a parser must keep asking until it has what
// it needs; with piece 3 a request for 10 bytes gets only 3. It aborts on any request that starts
// at or past the end or runs beyond it, which is how every parser is checked never to read outside
// the media.
MediaReader Reader(const std::uint8_t* data, std::size_t size, std::uint32_t piece) {
  return [data, size, piece](std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
    Require(offset < size && length <= size - offset);
    const std::uint32_t n = std::min(length, piece);
    std::memcpy(buffer, data + offset, n);
    return n;
  };
}

}  // namespace

// Each parser runs over the same bytes with whole and piecemeal reads, and any difference in the
// outcome aborts, so mishandled short reads show up as mismatches.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // With piece 0xFFFFFFFF, min(length, piece) is always length, so each call fills the whole
  // request.
  const MediaReader whole_reader = Reader(data, size, 0xFFFFFFFF);
  const MediaReader piece_reader = Reader(data, size, 3);

  const auto whole = FlvKeyframeIndex::Scan(whole_reader, size);
  const auto pieces = FlvKeyframeIndex::Scan(piece_reader, size);
  Require(whole.has_value() == pieces.has_value());
  if (whole) {
    Require(whole->Keyframes() == pieces->Keyframes());
    Require(whole->LatestTimeMs() == pieces->LatestTimeMs());
    Require(whole->Keyframes().size() <= FlvKeyframeIndex::kMaxKeyframes);
    for (std::size_t i = 0; i < whole->Keyframes().size(); ++i) {
      const FlvKeyframeIndex::Keyframe& frame = whole->Keyframes()[i];
      // 11 is an FLV tag header's size: each keyframe's tag header must lie wholly inside the
      // input.
      Require(frame.position + 11 <= size);
      Require(frame.time_ms <= whole->LatestTimeMs());
      if (i > 0) {
        // Positions strictly increase and times never go back, so the index is in file order.
        Require(frame.position > whole->Keyframes()[i - 1].position);
        Require(frame.time_ms >= whole->Keyframes()[i - 1].time_ms);
      }
    }
    Require(whole->ToJson().size() >= 26);
  }

  const auto metadata = FlvMetadata::Read(whole_reader, size);
  // A split of 5 rather than 3 gives the metadata reader a different cut of the same bytes.
  const auto metadata_in_pieces = FlvMetadata::Read(Reader(data, size, 5), size);
  Require(metadata.has_value() == metadata_in_pieces.has_value());
  if (metadata) {
    Require(metadata->own_keyframe_index == metadata_in_pieces->own_keyframe_index);
    Require(metadata->duration_ms == metadata_in_pieces->duration_ms);
  }

  const auto movie = Mp4MovieHeader::Read(whole_reader, size);
  const auto movie_in_pieces = Mp4MovieHeader::Read(piece_reader, size);
  Require(movie.has_value() == movie_in_pieces.has_value());
  if (movie) Require(movie->DurationMs() == movie_in_pieces->DurationMs());

  const auto codec = Mp4VideoCodec::Read(whole_reader, size);
  Require(codec == Mp4VideoCodec::Read(piece_reader, size));
  if (codec) {
    // The name goes into a reply header and a MIME type's parameter, so it may hold no line break,
    // quote, semicolon or space; four is the length of a bare sample entry type.
    Require(codec->size() >= 4 && codec->find_first_of("\r\n\"; ") == std::string::npos);
  }

  Require(MediaDuration::FromHeaders(whole_reader, size) ==
          MediaDuration::FromHeaders(piece_reader, size));
  return 0;
}
