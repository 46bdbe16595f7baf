#include "tools/PlainFileName.h"

#include <string_view>

#include "player/course/MediaFolder.h"
#include "tools/SealTargets.h"

namespace clip::tool {

using clip::course::MediaFolder;
using clip::mediaformat::MediaKind;

std::string PlainFileName(const std::string& source, MediaKind kind) {
  // Only the file's own name is cut; a folder called "x.frmv" above it stays as it is.
  const std::size_t slash = source.find_last_of('/');
  const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
  const std::string_view name = std::string_view(source).substr(name_start);
  const std::string stem =
      source.substr(0, name_start) + std::string(MediaFolder::WithoutSealSuffix(name));
  const bool named = SealTargets::IsMediaName(stem) || MediaFolder::IsSubtitleName(stem);
  if (!named && kind == MediaKind::kFlv) return stem + ".flv";
  if (!named && kind == MediaKind::kMp4) return stem + ".mp4";
  if (stem.size() == name_start || stem == source) return source + ".plain";
  return stem;
}

}  // namespace clip::tool
