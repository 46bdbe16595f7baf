/*
 * Opens the file through the decrypting source, reads a duration in milliseconds from its headers,
 * and converts it to seconds.
 */
#include "player/shell/LessonLength.h"

#include "mediaformat/MediaDuration.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/keyframe_index_builder.h"

namespace clip::shell {

std::optional<double> LessonLength::Read(const std::string& path) {
  media::decrypting_media_source source;
  if (!source.open_source({}, path)) return std::nullopt;
  const std::optional<std::uint64_t> ms =
      mediaformat::MediaDuration::FromHeaders(media::source_reader(source), source.media_size());
  source.close_source();
  // A missing or zero duration counts as unknown; for example, 90500 ms gives 90.5 seconds.
  if (!ms || *ms == 0) return std::nullopt;
  return static_cast<double>(*ms) / 1000.0;
}

}  // namespace clip::shell
