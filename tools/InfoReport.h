#pragma once
#include <string>
#include <vector>

#include "tools/FileProbe.h"

namespace clip::tool {

// Turns file probes into what `cliptool info` prints: an indented block of text per
// file for people, or one JSON array for scripts.
class InfoReport {
 public:
  // The text block for one examined file, ending with a newline.
  static std::string Text(const FileProbe& file);
  // A JSON array with one object per file, in order; files that could not be read
  // appear as {"file": ..., "error": ...}. Ends with a newline.
  static std::string Json(const std::vector<FileProbe>& files);
};

}  // namespace clip::tool
