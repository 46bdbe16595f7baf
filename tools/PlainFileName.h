#pragma once
#include <string>

#include "mediaformat/MediaKind.h"

namespace clip::tool {

// The plain file `cliptool open` writes for a protected file by default, beside it and named
// by what it holds: "film.mp4.frmv" gives "film.mp4", "lesson.srt.frmv" "lesson.srt"; a name
// without a media or subtitle extension takes the one of kind ("lesson.frmv" holding FLV
// gives "lesson.flv"). A name that would stay the source's own gets ".plain" added.
std::string PlainFileName(const std::string& source, mediaformat::MediaKind kind);

}  // namespace clip::tool
