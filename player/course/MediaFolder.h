#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace clip::course {

// What one folder offers the player: its playable files (protected copies and plain
// FLV, F4V and MP4) in natural order, and the subtitle files beside them. Only names
// are looked at, never contents, so that a folder of hundreds of lessons lists at once.
class MediaFolder {
 public:
  // Playable files kept from one folder; a folder with more lists the first ones in order.
  static constexpr std::size_t kMaxFiles = 2000;

  // Lists dir; an unreadable folder lists nothing.
  static MediaFolder Read(const std::filesystem::path& dir);
  // The folder dir offering name as its only media, beside the given subtitle files: what a
  // file the listing does not take (another extension) plays in.
  static MediaFolder Only(std::filesystem::path dir, std::string name,
                          std::vector<std::string> subtitles);

  // True for a name the player plays: .flv, .f4v, .mp4 or .frmv (any letter case),
  // but not a sealed subtitle file (".srt.frmv") and not a hidden file.
  static bool IsPlayableName(std::string_view name);
  // True for a subtitle file: .srt or .vtt, sealed (".srt.frmv") or plain.
  static bool IsSubtitleName(std::string_view name);
  // The name without ".frmv" (any letter case), when it ends so.
  static std::string_view WithoutSealSuffix(std::string_view name);
  // True when name ends with suffix, ignoring ASCII letter case.
  static bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix);

  // The folder read.
  const std::filesystem::path& Dir() const { return m_dir; }
  // Names of the playable files, in natural order.
  const std::vector<std::string>& Media() const { return m_media; }
  // Names of the subtitle files, in natural order.
  const std::vector<std::string>& Subtitles() const { return m_subtitles; }

 private:
  std::filesystem::path m_dir;
  std::vector<std::string> m_media;
  std::vector<std::string> m_subtitles;
};

}  // namespace clip::course
