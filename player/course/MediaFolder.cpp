#include "player/course/MediaFolder.h"

#include <array>
#include <system_error>
#include <utility>

#include "player/course/NaturalOrder.h"

namespace clip::course {

namespace {

constexpr std::string_view kSealSuffix = ".frmv";
constexpr std::array<std::string_view, 3> kMediaSuffixes = {".flv", ".f4v", ".mp4"};
constexpr std::array<std::string_view, 2> kSubtitleSuffixes = {".srt", ".vtt"};
// Subtitle files kept from one folder; a course has one or a few per lesson.
constexpr std::size_t kMaxSubtitles = 8000;

template <std::size_t N>
bool EndsWithAny(std::string_view name, const std::array<std::string_view, N>& suffixes) {
  for (std::string_view suffix : suffixes) {
    if (MediaFolder::EndsWithIgnoringCase(name, suffix)) return true;
  }
  return false;
}

}  // namespace

bool MediaFolder::EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - suffix.size());
  for (std::size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::string_view MediaFolder::WithoutSealSuffix(std::string_view name) {
  return EndsWithIgnoringCase(name, kSealSuffix) ? name.substr(0, name.size() - kSealSuffix.size())
                                                 : name;
}

bool MediaFolder::IsPlayableName(std::string_view name) {
  // Hidden files are left out: copies from other systems bring "._name.mp4" companions
  // that hold no media.
  if (name.empty() || name.front() == '.') return false;
  if (EndsWithIgnoringCase(name, kSealSuffix)) {
    // A protected file of unknown kind plays too: the player finds the kind in its bytes.
    return WithoutSealSuffix(name).size() > 0 && !IsSubtitleName(name);
  }
  return EndsWithAny(name, kMediaSuffixes);
}

bool MediaFolder::IsSubtitleName(std::string_view name) {
  if (name.empty() || name.front() == '.') return false;
  return EndsWithAny(WithoutSealSuffix(name), kSubtitleSuffixes);
}

MediaFolder MediaFolder::Read(const std::filesystem::path& dir) {
  MediaFolder folder;
  folder.m_dir = dir;
  std::error_code error;
  std::filesystem::directory_iterator entries(dir, error);
  if (error) return folder;
  // Stepped by hand: a range-for would throw when the folder changes under the listing.
  for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error)) {
    const std::filesystem::directory_entry& entry = *entries;
    std::string name = entry.path().filename().string();
    const bool media = IsPlayableName(name);
    const bool subtitle = !media && IsSubtitleName(name);
    if (!media && !subtitle) continue;
    // Only regular files (or links to them): a folder named "x.mp4" is not a lesson.
    std::error_code kindError;
    if (!entry.is_regular_file(kindError)) continue;
    if (media) {
      folder.m_media.push_back(std::move(name));
    } else if (folder.m_subtitles.size() < kMaxSubtitles) {
      folder.m_subtitles.push_back(std::move(name));
    }
  }
  NaturalOrder::Sort(folder.m_media);
  if (folder.m_media.size() > kMaxFiles) folder.m_media.resize(kMaxFiles);
  NaturalOrder::Sort(folder.m_subtitles);
  return folder;
}

MediaFolder MediaFolder::Only(std::filesystem::path dir, std::string name,
                              std::vector<std::string> subtitles) {
  MediaFolder folder;
  folder.m_dir = std::move(dir);
  folder.m_media.push_back(std::move(name));
  folder.m_subtitles = std::move(subtitles);
  return folder;
}

}  // namespace clip::course
