#pragma once
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "player/course/CourseList.h"
#include "player/course/MediaFolder.h"
#include "player/course/RecentFiles.h"
#include "player/course/SubtitleFinder.h"
#include "player/shell/SubtitleLoader.h"
#include "player/state/ResumeStore.h"

namespace clip::shell {

// The course around the file playing: its folder as the playlist, the subtitle files beside
// it, and the recent files offered before anything plays. It turns the resume store into
// what the page shows and the page's requests ("play:<i>", "resume:<i>") back into paths,
// checking every index, so that the dialog only carries the results out.
class CourseSession {
 public:
  // A session for the viewer's language as the environment names it (LANGUAGE, LC_ALL,
  // LC_MESSAGES, LANG): the subtitles in that language are offered first.
  CourseSession();
  // A session for the viewer's language viewerLanguage ("zh-CN"; empty: unknown).
  explicit CourseSession(std::string viewerLanguage);

  // Lists the folder of the file at path and makes that file the current one; a file the
  // listing does not offer (another extension) makes a list of its own.
  void Open(const std::string& path);

  // Makes the course file at courseFile (a local path or an http(s) address) the list: its
  // lessons in its order, each with the subtitles it names, all at the course file's folder.
  // A later Open of one of its lessons keeps the list. False with error set when the course
  // file cannot be read or is not a sound one; the list is left as it was then.
  bool OpenCourse(const std::string& courseFile, std::string* error);
  // The first lesson of the course opened by OpenCourse not yet watched, or the first one
  // when all are.
  std::string FirstToPlayInCourse(const state::ResumeStore& store) const;

  // Path of the current file, empty before Open.
  std::string CurrentPath() const;
  // Index of the current file in the list.
  std::size_t CurrentIndex() const { return m_current; }
  // Number of files in the list.
  std::size_t Size() const { return Names().size(); }
  // The path of file index of the list, if there is one.
  std::optional<std::string> PathAt(std::size_t index) const;
  // The subtitle files beside the current file.
  const std::vector<course::SubtitleFinder::Track>& Tracks() const { return m_tracks; }
  // Paths of those files, in the same order.
  std::vector<std::string> TrackPaths() const;

  // The subtitle tracks of the current file that could be read, as WebVTT for the server,
  // and the object for the page's setSubtitles: {"tracks": [name, ...]}, in the same order.
  struct Subtitles {
    std::vector<std::shared_ptr<const std::string>> texts;
    std::string json;
  };
  // Reads the subtitle files beside the current file; password-sealed ones with the keys
  // from keys.
  Subtitles LoadSubtitles(const SubtitleLoader::KeySource& keys = {}) const;

  // The object for the page's setPlaylist: {"current": i, "files": [{"name", "duration",
  // "state", "share"}]}, each file's state from the store by its path; the length of a file
  // the store does not know is read from its header (once per file, and for no longer than
  // half a second in one call: the rest at the next).
  std::string PlaylistJson(const state::ResumeStore& store) const;

  // Chooses the recent files to offer (files that no longer exist left out) and returns the
  // list for the page's showRecent: [{"name", "folder", "state", "share"}].
  std::string ChooseRecent(const state::ResumeStore& store);
  // The path of recent file index as chosen by the last ChooseRecent.
  std::optional<std::string> RecentAt(std::size_t index) const;

  // The index a page message "<prefix><decimal index>" asks for, when it is below count;
  // anything else (other text, signs, spaces, leading zeros, huge numbers) is nothing.
  static std::optional<std::size_t> IndexMessage(std::string_view text, std::string_view prefix,
                                                 std::size_t count);
  // For `clipview DIR`: the first file of the folder not yet watched, or the first file when
  // all are; empty for a folder without playable files.
  static std::string FirstToPlay(const std::filesystem::path& dir, const state::ResumeStore& store);

 private:
  // The names of the list's files, in order: the folder's, or the course file's lessons.
  const std::vector<std::string>& Names() const;
  // Where a file of the list named name is.
  std::string PathOf(const std::string& name) const;

  std::string m_language;
  course::MediaFolder m_folder;
  // The course file the list comes from, with its lessons and their names; empty while the
  // list is a folder's.
  std::string m_courseFile;
  std::vector<course::CourseList::Lesson> m_lessons;
  std::vector<std::string> m_lessonNames;
  std::size_t m_current = 0;
  std::vector<course::SubtitleFinder::Track> m_tracks;
  std::vector<course::RecentFiles::Entry> m_recent;
  // Lengths read from the headers of the folder's files, by path; a cache that PlaylistJson
  // fills as it needs them, emptied when another folder opens.
  mutable std::map<std::string, std::optional<double>> m_lengths;
};

}  // namespace clip::shell
