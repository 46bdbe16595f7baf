/*
 * Builds the per-user paths of the licence files from the environment, and writes, appends and
 * reads those files with POSIX calls. Every data path goes through DataHome, so when neither
 * variable is absolute the path is empty, and WritePrivate and AppendPrivate then return false.
 * WritePrivate replaces a file whole through a sibling temporary renamed over it. A caller that
 * passes flush false must later call FlushFileSystem on the same file system. Read refuses
 * anything larger than max_size.
 */
#include "license/LicenseFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace clip::license {

namespace {

// Loops because write may take fewer bytes than asked. EINTR retries, while any other error or a
// zero-byte write returns false, so the loop cannot spin.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Recurses up to the first folder that exists, then makes each missing one (0700) on the way back
// down. For example, "/a/b/c/f" with only /a present makes /a/b and then /a/b/c. An existing
// non-folder fails, while EEXIST accepts a folder made between stat and mkdir.
bool MakeFolders(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = file.substr(0, slash);
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  if (!MakeFolders(folder)) return false;
  return ::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

std::string LicenseFiles::DataHome() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // Only absolute values count, so a relative XDG_DATA_HOME falls through to HOME.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/share";
  return {};
}

std::string LicenseFiles::KeyringPath() {
  const std::string home = DataHome();
  return home.empty() ? home : home + "/clipseal/keyring";
}

std::string LicenseFiles::RegisterPath() {
  const std::string home = DataHome();
  return home.empty() ? home : home + "/clipseal/register.csv";
}

std::string LicenseFiles::ViewerKeyPath() {
  const std::string home = DataHome();
  return home.empty() ? home : home + "/clipview/viewer-key";
}

std::string LicenseFiles::ViewerStatePath() {
  const std::string home = DataHome();
  return home.empty() ? home : home + "/clipview/license-state";
}

std::string LicenseFiles::MachineIdPath() {
  const char* path = std::getenv("CLIP_MACHINE_ID");
  // An empty CLIP_MACHINE_ID counts as unset.
  return path != nullptr && path[0] != '\0' ? path : "/etc/machine-id";
}

bool LicenseFiles::WritePrivate(const std::string& path, std::string_view bytes, bool flush) {
  if (path.empty() || !MakeFolders(path)) return false;
  // The temporary sits beside path so that rename stays on one file system. mkstemp rewrites the
  // six X's in place, hence temp.data().
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  // Short-circuits, so a failed step skips the ones after it. The mode is set before any byte is
  // written.
  const bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, bytes) && (!flush || ::fsync(fd) == 0);
  // close is checked because a write error can surface only there. On any failure the temporary is
  // removed and path keeps its old content.
  if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool LicenseFiles::FlushFileSystem(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // syncfs flushes the whole file system holding path, so one call covers a batch written with
  // flush false. The file is closed even when syncfs fails.
  const bool ok = ::syncfs(fd) == 0;
  return ::close(fd) == 0 && ok;
}

bool LicenseFiles::AppendPrivate(const std::string& path, std::string_view text) {
  if (path.empty() || !MakeFolders(path)) return false;
  // O_APPEND puts each write at the current end. Mode 0600 applies only when the file is created
  // here.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool ok = WriteAll(fd, text);
  return ::close(fd) == 0 && ok;
}

std::optional<std::string> LicenseFiles::Read(const std::string& path, std::size_t max_size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buffer[4096];
  // The gcount test runs the body once more for the last short read, where read reports failure at
  // end of file but has still delivered bytes. Reading stops as soon as the total passes max_size.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    content.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (content.size() > max_size) return std::nullopt;
  }
  if (in.bad()) return std::nullopt;
  return content;
}

}  // namespace clip::license
