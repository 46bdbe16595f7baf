/*
 * Builds the list the player page shows, either the folder of the file playing or a course file's
 * lessons, and turns the page's index requests back into paths. Open and OpenCourse choose the
 * list: an empty m_courseFile means the folder's media, otherwise m_lessonNames, and Names and
 * PathOf switch on that, so PathAt, CurrentPath, TrackPaths and PlaylistJson follow whichever list
 * is current. PlaylistJson and ChooseRecent read the resume store to mark each file new, started
 * or watched. PlaylistJson also fills the mutable m_lengths cache within a time budget, and
 * IndexMessage checks each requested index against a count.
 */
#include "player/shell/CourseSession.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "player/course/SubtitleLanguage.h"
#include "player/course/WatchProgress.h"
#include "player/shell/LessonLength.h"
#include "player/shell/SubtitleLoader.h"
#include "player/state/JsonString.h"
#include "remote/RemoteByteSource.h"
#include "remote/WholeFile.h"

namespace clip::shell {

using course::MediaFolder;
using course::RecentFiles;
using course::SubtitleFinder;
using course::WatchProgress;
using state::InvalidUtf8;
using state::QuoteJsonString;
using state::ResumeStore;

namespace {

// Time one list may spend reading lengths from file headers: a large folder on a slow disk
// shows the lengths not read yet the next time the list is made, and never holds the window.
constexpr std::chrono::milliseconds kLengthReadBudget{500};

// Decimal seconds with 3 decimals, as JSON takes them.
std::string Number(double value) {
  // snprintf writes three decimals, for example 61.5 becomes "61.500".
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", value);
  return text;
}

// A file the store does not know gets a default-constructed WatchProgress.
WatchProgress ProgressOf(const ResumeStore::Entry* entry) {
  if (entry == nullptr) return {};
  return WatchProgress::Of(entry->seconds, entry->duration);
}

// NotStarted, and any value outside the listed states, falls through to "new".
const char* StateName(WatchProgress::State state) {
  switch (state) {
    case WatchProgress::State::Started:
      return "started";
    case WatchProgress::State::Watched:
      return "watched";
    case WatchProgress::State::NotStarted:
      break;
  }
  return "new";
}

// A name as the viewer knows it: an address's part decoded ("第1课" for "%E7%AC%AC1%E8%AF%BE").
std::string Shown(const std::string& part, const std::string& path) {
  // Only addresses are decoded, with their query and fragment cut off first, so "lesson.mp4?t=1"
  // shows as "lesson.mp4"; if decoding fails, the part is shown as given.
  std::string decoded;
  if (remote::RemoteByteSource::IsRemoteAddress(path) &&
      course::CourseList::Decode(part.substr(0, part.find_first_of("?#")), &decoded)) {
    return decoded;
  }
  return part;
}

std::string Quote(std::string_view text) {
  // Invalid UTF-8 is replaced rather than refused, so a name with bad bytes still yields valid
  // JSON.
  return QuoteJsonString(text, InvalidUtf8::Replace);
}

}  // namespace

// Unset variables reach FromEnvironment as null pointers.
CourseSession::CourseSession()
    : CourseSession(course::SubtitleLanguage::FromEnvironment(
          std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
          std::getenv("LANG"))) {}

CourseSession::CourseSession(std::string viewerLanguage) : m_language(std::move(viewerLanguage)) {}

bool CourseSession::OpenCourse(const std::string& courseFile, std::string* error) {
  std::string text;
  std::vector<course::CourseList::Lesson> lessons;
  // Either failure returns before any member changes, so the previous list stays in use.
  if (!remote::WholeFile::Read(courseFile, course::CourseList::kMaxBytes, &text, error) ||
      !course::CourseList::Read(text, &lessons, error)) {
    return false;
  }
  std::string file = courseFile;
  // A local path is made absolute so that it matches the store's paths whatever the working
  // folder; if that fails, the path is kept as given.
  if (!remote::RemoteByteSource::IsRemoteAddress(courseFile)) {
    std::error_code absolute_error;
    const std::filesystem::path absolute = std::filesystem::absolute(courseFile, absolute_error);
    if (!absolute_error) file = absolute.string();
  }
  m_courseFile = std::move(file);
  m_lessons = std::move(lessons);
  m_lessonNames.clear();
  for (const course::CourseList::Lesson& lesson : m_lessons) m_lessonNames.push_back(lesson.name);
  // Cached lengths belong to the previous list's paths; the course starts at its first lesson,
  // with that lesson's subtitles.
  m_lengths.clear();
  m_current = 0;
  m_tracks = SubtitleFinder::Find(m_lessons.front().name, m_lessons.front().subtitles, m_language);
  return true;
}

std::string CourseSession::FirstToPlayInCourse(const ResumeStore& store) const {
  // Without a course file there is nothing to choose, and the result is empty.
  if (m_courseFile.empty()) return {};
  for (const std::string& name : m_lessonNames) {
    const std::string path = PathOf(name);
    if (ProgressOf(store.FindPath(path)).state != WatchProgress::State::Watched) return path;
  }
  // When every lesson is watched, playing starts over at the first one.
  return PathOf(m_lessonNames.front());
}

const std::vector<std::string>& CourseSession::Names() const {
  return m_courseFile.empty() ? m_folder.Media() : m_lessonNames;
}

std::string CourseSession::PathOf(const std::string& name) const {
  // A folder's file sits in the folder; a lesson's name is resolved against the course file.
  if (m_courseFile.empty()) return (m_folder.Dir() / name).string();
  return course::CourseList::Resolve(m_courseFile, name);
}

void CourseSession::Open(const std::string& path) {
  // A lesson of the course file keeps the course as the list.
  for (std::size_t i = 0; !m_courseFile.empty() && i < m_lessons.size(); ++i) {
    if (PathOf(m_lessons[i].name) != path) continue;
    m_current = i;
    m_tracks = SubtitleFinder::Find(m_lessons[i].name, m_lessons[i].subtitles, m_language);
    return;
  }
  m_courseFile.clear();
  m_lessons.clear();
  m_lessonNames.clear();
  // Absolute, so that the store knows the file by the same path whatever folder the
  // program was started in.
  std::error_code error;
  // If the path cannot be made absolute, it is used as given.
  std::filesystem::path file = std::filesystem::absolute(path, error);
  if (error) file = path;
  const std::string name = file.filename().string();
  // The cache is compared before the folder is reread, so opening another file of the same folder
  // keeps the lengths already read.
  if (file.parent_path() != m_folder.Dir()) m_lengths.clear();
  // A bare name with no parent folder is looked up in ".".
  m_folder = MediaFolder::Read(file.parent_path().empty() ? "." : file.parent_path());
  const std::vector<std::string>& media = m_folder.Media();
  const auto found = std::find(media.begin(), media.end(), name);
  if (found == media.end()) {
    // A file the listing skips still gets a list holding only itself, keeping the folder's
    // subtitles so that its own can be found.
    m_folder = MediaFolder::Only(file.parent_path(), name, m_folder.Subtitles());
    m_current = 0;
  } else {
    m_current = static_cast<std::size_t>(found - media.begin());
  }
  m_tracks = SubtitleFinder::Find(name, m_folder.Subtitles(), m_language);
}

std::string CourseSession::CurrentPath() const {
  // Before any list exists, Names() is empty, PathAt(0) gives nothing and the result is an empty
  // string.
  const std::optional<std::string> path = PathAt(m_current);
  return path ? *path : std::string();
}

std::optional<std::string> CourseSession::PathAt(std::size_t index) const {
  if (index >= Names().size()) return std::nullopt;
  return PathOf(Names()[index]);
}

std::vector<std::string> CourseSession::TrackPaths() const {
  std::vector<std::string> paths;
  for (const SubtitleFinder::Track& track : m_tracks) {
    // Order matches m_tracks, which LoadSubtitles relies on to pair each text with its track name.
    paths.push_back(PathOf(track.file));
  }
  return paths;
}

std::string CourseSession::PlaylistJson(const ResumeStore& store) const {
  std::string json = "{\"current\":" + std::to_string(m_current) + ",\"files\":[";
  // The deadline is set once per call. After it passes, files with no known length are written
  // with a null duration, and because nothing is cached for them, the next call reads them.
  const auto readUntil = std::chrono::steady_clock::now() + kLengthReadBudget;
  for (std::size_t i = 0; i < Names().size(); ++i) {
    // This always has a value, because i is below Names().size().
    const std::string path = *PathAt(i);
    const ResumeStore::Entry* entry = store.FindPath(path);
    // Duration comes first from the store, then from the cache, and only then from the file
    // header. A header that cannot be read is cached as no length and is not read again until the
    // cache is cleared.
    std::optional<double> duration = entry != nullptr ? entry->duration : std::nullopt;
    if (!duration) {
      const auto known = m_lengths.find(path);
      if (known != m_lengths.end()) {
        duration = known->second;
      } else if (std::chrono::steady_clock::now() < readUntil &&
                 !remote::RemoteByteSource::IsRemoteAddress(path)) {
        // A remote lesson's length comes from the store once it has played: reading every
        // header over the network would hold the window.
        duration = m_lengths[path] = LessonLength::Read(path);
      }
    }
    // A file without a store entry gets default progress, even when its length is known.
    const WatchProgress progress =
        entry != nullptr ? WatchProgress::Of(entry->seconds, duration) : WatchProgress{};
    if (i != 0) json += ',';
    json += "{\"name\":" + Quote(Names()[i]) +
            ",\"duration\":" + (duration ? Number(*duration) : "null") + ",\"state\":\"" +
            StateName(progress.state) + "\",\"share\":" + Number(progress.share) + "}";
  }
  return json + "]}";
}

CourseSession::Subtitles CourseSession::LoadSubtitles(const SubtitleLoader::KeySource& keys) const {
  Subtitles subtitles;
  subtitles.json = "{\"tracks\":[";
  const std::vector<std::string> paths = TrackPaths();
  for (std::size_t i = 0; i < paths.size(); ++i) {
    // A file that cannot be read is a track less, never an error for the viewer.
    std::shared_ptr<const std::string> text = SubtitleLoader::Load(paths[i], keys);
    // An unreadable track is skipped. The comma depends on texts, so a skipped first track leaves
    // no leading comma: with three tracks and the second unreadable, json names the first and
    // third, and texts holds those two in the same order.
    if (!text) continue;
    if (!subtitles.texts.empty()) subtitles.json += ',';
    subtitles.json += Quote(m_tracks[i].name);
    subtitles.texts.push_back(std::move(text));
  }
  subtitles.json += "]}";
  return subtitles;
}

std::string CourseSession::ChooseRecent(const ResumeStore& store) {
  std::vector<RecentFiles::Entry> remembered;
  for (const ResumeStore::Entry& entry : store.Entries()) {
    // Every store entry is offered, in the store's order, and RecentFiles::Select keeps those that
    // pass the existence check below.
    remembered.push_back({entry.path, entry.seconds, entry.duration});
  }
  m_recent = RecentFiles::Select(remembered, [](const std::string& path) {
    // An address is offered unchecked: asking its server would hold the window.
    if (remote::RemoteByteSource::IsRemoteAddress(path)) return true;
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
  });
  std::string json = "[";
  for (std::size_t i = 0; i < m_recent.size(); ++i) {
    // For "/courses/math/01.mp4", name is "01.mp4" and folder is "math".
    const std::filesystem::path path(m_recent[i].path);
    const WatchProgress progress = WatchProgress::Of(m_recent[i].position, m_recent[i].duration);
    if (i != 0) json += ',';
    json +=
        "{\"name\":" + Quote(Shown(path.filename().string(), m_recent[i].path)) +
        ",\"folder\":" + Quote(Shown(path.parent_path().filename().string(), m_recent[i].path)) +
        ",\"state\":\"" + StateName(progress.state) + "\",\"share\":" + Number(progress.share) +
        "}";
  }
  return json + "]";
}

std::optional<std::string> CourseSession::RecentAt(std::size_t index) const {
  // Indices refer to the last ChooseRecent's list, which is empty before the first call.
  if (index >= m_recent.size()) return std::nullopt;
  return m_recent[index].path;
}

std::optional<std::size_t> CourseSession::IndexMessage(std::string_view text,
                                                       std::string_view prefix, std::size_t count) {
  // The prefix must stand at the very start of text, for example "play:" in "play:3".
  if (text.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = text.substr(prefix.size());
  // Six digits reach past any list the player makes; a longer text is not an index.
  if (digits.empty() || digits.size() > 6 ||
      digits.find_first_not_of("0123456789") != std::string_view::npos ||
      (digits.size() > 1 && digits.front() == '0')) {
    return std::nullopt;
  }
  std::size_t index = 0;
  for (char digit : digits) index = index * 10 + static_cast<std::size_t>(digit - '0');
  // With count 5, "play:5" gives nothing, and "play:4" gives 4.
  if (index >= count) return std::nullopt;
  return index;
}

std::string CourseSession::FirstToPlay(const std::filesystem::path& folderPath,
                                       const ResumeStore& store) {
  std::error_code error;
  // The folder is made absolute, as in Open, so that the paths built below match the store's.
  std::filesystem::path dir = std::filesystem::absolute(folderPath, error);
  if (error) dir = folderPath;
  const MediaFolder folder = MediaFolder::Read(dir);
  // An empty result tells the caller the folder has nothing to play.
  if (folder.Media().empty()) return {};
  for (const std::string& name : folder.Media()) {
    const std::string path = (dir / name).string();
    if (ProgressOf(store.FindPath(path)).state != WatchProgress::State::Watched) return path;
  }
  // When every file is watched, the first file is played again.
  return (dir / folder.Media().front()).string();
}

}  // namespace clip::shell
