/*
 * Finds the page root from the installed data, else from exe_dir/../player/shell, with the current
 * directory standing in for an empty exe_dir.
 */
#include "tools/PageRoot.h"

#include <filesystem>

#include "desktop/ExeDirectory.h"

namespace clip::tool {

namespace fs = std::filesystem;

std::string PageRoot::Find(const std::string& exe_dir) {
  std::string root = desktop::InstalledData::FindPageRoot(exe_dir);
  if (!root.empty()) return root;
  const fs::path here = exe_dir.empty() ? fs::path(".") : fs::path(exe_dir);
  return desktop::WithoutTrailingSeparators(
      (here / ".." / "player" / "shell").lexically_normal().string());
}

}  // namespace clip::tool
