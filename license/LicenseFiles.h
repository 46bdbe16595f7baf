#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace clip::license {

// Where the licence files live and how they are written: private files replaced whole.
class LicenseFiles {
 public:
  // $XDG_DATA_HOME, or ~/.local/share without it; empty when neither is set.
  static std::string DataHome();
  // The seller's keyring: <data home>/clipseal/keyring.
  static std::string KeyringPath();
  // The seller's register of licences issued: <data home>/clipseal/register.csv.
  static std::string RegisterPath();
  // The viewer's key: <data home>/clipview/viewer-key.
  static std::string ViewerKeyPath();
  // The viewer's state: <data home>/clipview/license-state.
  static std::string ViewerStatePath();

  // The machine ID file: /etc/machine-id, or the file $CLIP_MACHINE_ID names (tests stand in
  // for another machine with it).
  static std::string MachineIdPath();

  // Writes bytes to path through a temporary file renamed over it, mode 0600, making the
  // folder (0700) when missing; false when any step fails (and then path is unchanged).
  // Flushed to the disk before the rename unless flush is false (a batch flushes once, with
  // FlushFileSystem, at its end).
  static bool WritePrivate(const std::string& path, std::string_view bytes, bool flush = true);
  // Flushes everything written to the file system that holds path; false when it fails.
  static bool FlushFileSystem(const std::string& path);
  // Appends text to path (made 0600 when new); false when the write fails.
  static bool AppendPrivate(const std::string& path, std::string_view text);
  // The content of path when it exists and holds at most max_size bytes.
  static std::optional<std::string> Read(const std::string& path, std::size_t max_size);
};

}  // namespace clip::license
