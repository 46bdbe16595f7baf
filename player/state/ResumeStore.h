#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/state/PlayerSettings.h"
#include "player/state/WindowPlacement.h"

namespace clip::state {

// Where each file was left, the viewer's settings and the window's place, kept between runs in one
// small text file. Files are known by a key (FileIdentity), never by media name; the path a file
// was last played from and its length come along, for the lists the player shows. The
// most recently played files are kept, up to kMaxEntries; the file is replaced whole
// (written beside it, then renamed over it), so a crash leaves the old or the new one.
// Its content is read back as untrusted: lines that do not parse are dropped.
class ResumeStore {
 public:
  // One remembered file.
  struct Entry {
    std::string key;
    double seconds = 0;              // where it was left
    std::optional<double> duration;  // its length, once the page has told it
    std::string path;                // where it was last played from; empty when unknown
  };

  // Files remembered; the one played longest ago goes first.
  static constexpr std::size_t kMaxEntries = 2000;
  // Longest store file read; kMaxEntries lines take about a tenth of it.
  static constexpr std::uintmax_t kMaxFileBytes = 1 << 20;

  // A store kept in file (nothing is read until Load).
  explicit ResumeStore(std::filesystem::path file);

  // The store's file under the user's state folder: $XDG_STATE_HOME/clipview/resume when
  // that is an absolute path, else $HOME/.local/state/clipview/resume; empty without either.
  static std::filesystem::path DefaultFile(const char* xdgStateHome, const char* home);

  // Reads the file; a missing file is an empty store. False when the file exists but
  // cannot be read (the store is then empty).
  bool Load();
  // Writes the store atomically, making its folder when needed; false on failure.
  bool Save() const;

  // Where the file of this key was left, if it is remembered.
  std::optional<double> Position(std::string_view key) const;
  // Remembers the position for key, as the most recently played file.
  void SetPosition(std::string_view key, double seconds);
  // Remembers where the file of key is played from, as the most recently played file (at
  // position 0 when it is new). Paths with line breaks are not kept.
  void SetFile(std::string_view key, std::string_view path);
  // Remembers the length of the file of key, when the store knows the file.
  void SetDuration(std::string_view key, double seconds);
  // The files remembered, oldest first.
  const std::vector<Entry>& Entries() const { return m_entries; }
  // The most recently played file last played from path, or null.
  const Entry* FindPath(std::string_view path) const;

  const PlayerSettings& Settings() const { return m_settings; }
  void SetSettings(const PlayerSettings& settings) { m_settings = settings; }

  // Where the window stood when the player last closed, if that was kept.
  const std::optional<WindowPlacement>& Window() const { return m_window; }
  void SetWindow(const WindowPlacement& window) { m_window = window; }

  // Number of files remembered.
  std::size_t Size() const { return m_entries.size(); }
  const std::filesystem::path& File() const { return m_file; }

 private:
  std::filesystem::path m_file;
  PlayerSettings m_settings;
  std::optional<WindowPlacement> m_window;
  std::vector<Entry> m_entries;  // oldest first
};

}  // namespace clip::state
