#pragma once
#include <string>
#include <vector>

namespace clip::desktop {

// Where a program finds the files installed with it. Each is looked for beside the
// program first (the build tree) and then below ../share relative to it, so an install
// into any prefix or a staging folder works as well as one into /usr.
class InstalledData {
 public:
  // The page every document root holds, relative to the root.
  static constexpr const char* kPagePath = "player/player.html";
  // The installed document root relative to a program's folder: it holds the page alone.
  static constexpr const char* kInstalledPageRoot = "../share/clipview";

  // The document root for a program in exeDir: exeDir when the page is beside it, else
  // exeDir/../share/clipview when the page is there; empty when neither holds it.
  // Lexically normalised and without a trailing '/'.
  static std::string FindPageRoot(const std::string& exeDir);
  // True when root holds the player page.
  static bool HasPage(const std::string& root);
  // The hicolor PNG icons named name for a program in exeDir, one per size found, the
  // smallest first: from exeDir/icons/hicolor beside the program, else from
  // exeDir/../share/icons/hicolor.
  static std::vector<std::string> FindIconFiles(const std::string& exeDir, const std::string& name);
};

}  // namespace clip::desktop
