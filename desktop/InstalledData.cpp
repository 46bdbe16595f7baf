#include "desktop/InstalledData.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "desktop/ExeDirectory.h"

namespace clip::desktop {

namespace fs = std::filesystem;

namespace {

fs::path FolderOrHere(const std::string& exeDir) {
  return exeDir.empty() ? fs::path(".") : fs::path(exeDir);
}

std::string WithoutTrailingSlash(const fs::path& folder) {
  return WithoutTrailingSeparators(folder.lexically_normal().string());
}

// The PNGs of one hicolor theme folder, <size>x<size>/apps/<name>.png for every size
// folder present, smallest first.
std::vector<std::string> IconsIn(const fs::path& hicolor, const std::string& name) {
  std::vector<std::pair<unsigned long, std::string>> sized;
  std::error_code error;
  for (fs::directory_iterator it(hicolor, error), end; !error && it != end; it.increment(error)) {
    const fs::path file = it->path() / "apps" / (name + ".png");
    // "scalable" and other folders without a leading number hold no PNG sizes.
    const std::string folder = it->path().filename().string();
    if (folder.empty() || folder.front() < '0' || folder.front() > '9') continue;
    if (fs::is_regular_file(file, error))
      sized.emplace_back(std::strtoul(folder.c_str(), nullptr, 10), file.string());
  }
  // Directory order is arbitrary. Small sizes first: tools that print the window's icon
  // property cut it short, and the large ones take most of it.
  std::sort(sized.begin(), sized.end());
  std::vector<std::string> files;
  for (auto& entry : sized) files.push_back(std::move(entry.second));
  return files;
}

}  // namespace

bool InstalledData::HasPage(const std::string& root) {
  std::error_code error;
  return fs::is_regular_file(fs::path(root) / kPagePath, error);
}

std::string InstalledData::FindPageRoot(const std::string& exeDir) {
  const fs::path here = FolderOrHere(exeDir);
  if (HasPage(here.string())) return WithoutTrailingSlash(here);
  const fs::path installed = here / kInstalledPageRoot;
  if (HasPage(installed.string())) return WithoutTrailingSlash(installed);
  return {};
}

std::vector<std::string> InstalledData::FindIconFiles(const std::string& exeDir,
                                                      const std::string& name) {
  const fs::path here = FolderOrHere(exeDir);
  std::vector<std::string> files = IconsIn(here / "icons" / "hicolor", name);
  if (files.empty()) files = IconsIn(here / ".." / "share" / "icons" / "hicolor", name);
  return files;
}

}  // namespace clip::desktop
