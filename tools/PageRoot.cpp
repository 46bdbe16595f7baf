#include "tools/PageRoot.h"

#include <filesystem>

namespace clip::tool {

namespace fs = std::filesystem;

std::string PageRoot::Find(const std::string& exe_dir) {
  std::string root = shell::InstalledData::FindPageRoot(exe_dir);
  if (!root.empty()) return root;
  const fs::path here = exe_dir.empty() ? fs::path(".") : fs::path(exe_dir);
  root = (here / ".." / "player" / "shell").lexically_normal().string();
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  return root;
}

}  // namespace clip::tool
