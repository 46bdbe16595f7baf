#include "player/course/SubtitleFinder.h"

#include <algorithm>
#include <array>
#include <utility>

#include "player/course/MediaFolder.h"
#include "player/course/SubtitleLanguage.h"

namespace clip::course {

namespace {

constexpr std::array<std::string_view, 3> kMediaSuffixes = {".flv", ".f4v", ".mp4"};
constexpr std::array<std::string_view, 2> kSubtitleSuffixes = {".srt", ".vtt"};
// The name of a track whose file name says no language.
constexpr std::string_view kUntaggedName = "默认";

// name without the first of suffixes it ends with (any letter case); name itself when none.
template <std::size_t N>
std::string_view WithoutSuffix(std::string_view name,
                               const std::array<std::string_view, N>& suffixes) {
  for (std::string_view suffix : suffixes) {
    if (MediaFolder::EndsWithIgnoringCase(name, suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return name;
}

bool IsTag(std::string_view tag) {
  return !tag.empty() && tag.size() <= SubtitleFinder::kMaxTagBytes &&
         tag.find_first_of("./\\") == std::string_view::npos;
}

}  // namespace

std::string_view SubtitleFinder::BaseName(std::string_view mediaName) {
  return WithoutSuffix(MediaFolder::WithoutSealSuffix(mediaName), kMediaSuffixes);
}

std::vector<SubtitleFinder::Track> SubtitleFinder::Find(
    std::string_view mediaName, const std::vector<std::string>& subtitleNames,
    std::string_view viewerLanguage) {
  const std::string_view base = BaseName(mediaName);
  std::vector<Track> untagged;
  std::vector<Track> tagged;
  if (base.empty()) return {};
  for (const std::string& name : subtitleNames) {
    const std::string_view plain = MediaFolder::WithoutSealSuffix(name);
    const std::string_view stem = WithoutSuffix(plain, kSubtitleSuffixes);
    if (stem.size() == plain.size()) continue;  // not a subtitle file
    if (stem.substr(0, base.size()) != base) continue;
    std::string_view rest = stem.substr(base.size());
    // What follows the base name: nothing, or a point and the media extension, a tag or both
    // ("第10课" does not follow "第1课").
    if (!rest.empty()) {
      if (rest.size() < 2 || rest.front() != '.') continue;
      rest = rest.substr(1);
    }
    for (std::string_view suffix : kMediaSuffixes) {
      const std::string_view extension = suffix.substr(1);
      if (MediaFolder::EndsWithIgnoringCase(rest.substr(0, extension.size()), extension) &&
          (rest.size() == extension.size() || rest[extension.size()] == '.')) {
        rest = rest.substr(std::min(rest.size(), extension.size() + 1));
        break;
      }
    }
    if (rest.empty()) {
      untagged.push_back({name, {}, {}});
    } else if (IsTag(rest)) {
      tagged.push_back({name, std::string(rest), {}});
    }
  }
  // The viewer's language leads, then the untagged files (most often in the language the
  // course is spoken in), then the others.
  using Fit = SubtitleLanguage::Fit;
  std::vector<std::pair<Fit, Track>> fitting;
  std::vector<Track> others;
  for (Track& track : tagged) {
    const Fit fit = SubtitleLanguage::FitOf(track.label, viewerLanguage);
    if (fit == Fit::None) {
      others.push_back(std::move(track));
    } else {
      fitting.emplace_back(fit, std::move(track));
    }
  }
  std::stable_sort(fitting.begin(), fitting.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Track> tracks;
  for (auto& [fit, track] : fitting) tracks.push_back(std::move(track));
  tracks.insert(tracks.end(), untagged.begin(), untagged.end());
  tracks.insert(tracks.end(), others.begin(), others.end());
  if (tracks.size() > kMaxTracks) tracks.resize(kMaxTracks);

  // Chinese is named by its script only where both scripts are offered.
  bool simplified = false;
  bool traditional = false;
  for (const Track& track : tracks) {
    const char script = SubtitleLanguage::ScriptOf(track.label);
    simplified = simplified || script == 'S';
    traditional = traditional || script == 'T';
  }
  std::vector<std::string> names;
  for (Track& track : tracks) {
    names.push_back(track.label.empty()
                        ? std::string(kUntaggedName)
                        : SubtitleLanguage::NameOf(track.label, simplified && traditional));
    const auto same = std::count(names.begin(), names.end(), names.back());
    track.name = same == 1 ? names.back() : names.back() + " " + std::to_string(same);
  }
  return tracks;
}

}  // namespace clip::course
