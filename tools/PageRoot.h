#pragma once
#include <string>

namespace clip::tool {

// The document root `cliptool serve` hands to the server: the folder that holds the
// player page folder "player" beside the clipview program.
class PageRoot {
 public:
  // The page a root must hold, relative to it.
  static constexpr const char* kPagePath = "player/player.html";

  // For a cliptool in exe_dir: exe_dir itself when the page is beside it (installed next
  // to clipview), otherwise the player's folder of the build tree, exe_dir/../player/shell.
  // Without trailing separators, as the player passes its own folder.
  static std::string Find(const std::string& exe_dir);
  // True when root holds the player page.
  static bool HasPage(const std::string& root);
};

}  // namespace clip::tool
