#pragma once
#include <string>

#include "desktop/InstalledData.h"

namespace clip::tool {

// The document root `cliptool serve` hands to the server: the folder that holds the
// player page folder "player" that clipview serves.
class PageRoot {
 public:
  // The page a root must hold, relative to it.
  static constexpr const char* kPagePath = desktop::InstalledData::kPagePath;

  // For a cliptool in exe_dir: the page root clipview finds from there (the page beside
  // the program, else the installed share/clipview), otherwise the player's folder of
  // the build tree, exe_dir/../player/shell. Without trailing separators, as the player
  // passes its own folder.
  static std::string Find(const std::string& exe_dir);
  // True when root holds the player page.
  static bool HasPage(const std::string& root) { return desktop::InstalledData::HasPage(root); }
};

}  // namespace clip::tool
