#include "desktop/ExeDirectory.h"

#include <filesystem>
#include <system_error>

namespace clip::desktop {

const std::string& GetExeDirectory() {
  static const std::string directory = [] {
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without /proc the program's folder is unknown; the working folder is the best guess.
    return error ? std::string("./") : DirectoryOf(exe.string());
  }();
  return directory;
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string WithoutTrailingSeparators(std::string folder) {
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  return folder;
}

}  // namespace clip::desktop
