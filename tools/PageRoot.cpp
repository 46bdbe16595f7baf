#include "tools/PageRoot.h"

#include <filesystem>
#include <system_error>

namespace clip::tool {

namespace fs = std::filesystem;

namespace {

std::string WithoutTrailingSlashes(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace

bool PageRoot::HasPage(const std::string& root) {
  std::error_code error;
  return fs::is_regular_file(fs::path(root) / kPagePath, error);
}

std::string PageRoot::Find(const std::string& exe_dir) {
  const fs::path here = exe_dir.empty() ? fs::path(".") : fs::path(exe_dir);
  if (HasPage(here.string())) return WithoutTrailingSlashes(here.lexically_normal().string());
  return WithoutTrailingSlashes((here / ".." / "player" / "shell").lexically_normal().string());
}

}  // namespace clip::tool
