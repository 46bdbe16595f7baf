/*
 * Expands the seal command's paths into a flat list of items with no duplicates. Collect looks at
 * each path once. Folders go to AddFolder, which lists their media and plain subtitle files in
 * natural order and then, when asked, walks into sub-folders. Anything else goes to AddFile, which
 * marks devices and pipes with a problem. Every item passes through one Collector, whose set of
 * resolved paths drops a file reached a second time, so the list keeps the order of first
 * discovery.
 */
#include "tools/SealTargets.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <system_error>

#include "player/course/MediaFolder.h"
#include "player/course/NaturalOrder.h"

namespace clip::tool {

namespace fs = std::filesystem;

namespace {

// Collects in order, dropping a file met before (under any spelling of its path).
class Collector {
 public:
  void Add(std::vector<SealTargets::Item>& items, const fs::path& path, std::string problem,
           std::string relative) {
    std::error_code error;
    // weakly_canonical resolves links and "." or ".." even when the end of the path does not
    // exist. If it fails, the lexical normal form is the key, so "a/./b.flv" and "a/b.flv" still
    // match.
    fs::path key = fs::weakly_canonical(path, error);
    if (error) key = path.lexically_normal();
    // The first spelling seen is kept; later ones are dropped without any report.
    if (!seen_.insert(key.string()).second) return;
    items.push_back({path.string(), std::move(problem), std::move(relative)});
  }

 private:
  std::set<std::string> seen_;
};

void AddFile(std::vector<SealTargets::Item>& items, Collector& collector, const fs::path& path,
             const fs::file_status& status, const fs::path& relative) {
  // A missing file goes to the job, which reports it; a pipe or a device would hang it.
  const bool device_or_pipe = fs::exists(status) && !fs::is_regular_file(status);
  collector.Add(items, path, device_or_pipe ? "not a regular file" : "", relative.string());
}

void AddFolder(std::vector<SealTargets::Item>& items, Collector& collector, const fs::path& folder,
               const fs::path& relative, bool recursive) {
  std::error_code error;
  // Errors from opening or stepping the iterator land in error and end the loop.
  fs::directory_iterator entries(folder, error);
  std::vector<std::pair<fs::path, fs::file_status>> files;
  std::vector<fs::path> folders;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::directory_entry& entry = *entries;
    std::error_code status_error;
    const fs::file_status status = entry.status(status_error);
    if (fs::is_directory(status)) {
      // Linked folders are not entered, so a link back up cannot loop.
      if (recursive && !entry.is_symlink(status_error)) folders.push_back(entry.path());
    } else if (SealTargets::IsCourseName(entry.path().filename().string())) {
      // The status is kept so that AddFile can test for a device or pipe without looking the file
      // up again.
      files.emplace_back(entry.path(), status);
    }
  }
  // Files gathered before a mid-way error are thrown away, so the folder becomes a single item
  // with a problem rather than a partial list.
  if (error) {
    collector.Add(items, folder, "cannot read the folder: " + error.message(), relative.string());
    return;
  }
  // Sorting uses only the last name component, in the player's natural order, so numbered lessons
  // come in lesson order.
  const auto natural = [](const fs::path& a, const fs::path& b) {
    return course::NaturalOrder::Less(a.filename().string(), b.filename().string());
  };
  std::sort(files.begin(), files.end(),
            [&](const auto& a, const auto& b) { return natural(a.first, b.first); });
  std::sort(folders.begin(), folders.end(), natural);
  // All files of a folder come before any of its sub-folders, whose items follow depth first.
  // relative grows by one name per level, e.g. "" then "a" then "a/b.flv".
  for (const auto& [path, status] : files) {
    AddFile(items, collector, path, status, relative / path.filename());
  }
  for (const fs::path& sub : folders) {
    AddFolder(items, collector, sub, relative / sub.filename(), recursive);
  }
}

}  // namespace

bool SealTargets::IsMediaName(const std::string& name) {
  static constexpr std::array<std::string_view, 3> kExtensions{".flv", ".f4v", ".mp4"};
  for (const std::string_view extension : kExtensions) {
    // This also skips a bare ".mp4" with nothing before the dot.
    if (name.size() <= extension.size()) continue;
    const std::string_view tail(name.data() + name.size() - extension.size(), extension.size());
    // Only the name's letters are lowered, since the extensions are written in lowercase; so
    // ".MP4" and ".Mp4" both match.
    if (std::equal(tail.begin(), tail.end(), extension.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) == b;
        })) {
      return true;
    }
  }
  return false;
}

bool SealTargets::IsCourseName(const std::string& name) {
  using course::MediaFolder;
  if (IsMediaName(name)) return true;
  // A subtitle name that WithoutSealSuffix shortens carries a seal suffix and is left out. Only
  // names it leaves at full length count as plain.
  return MediaFolder::IsSubtitleName(name) &&
         MediaFolder::WithoutSealSuffix(name).size() == name.size();
}

std::vector<SealTargets::Item> SealTargets::Collect(const std::vector<std::string>& paths,
                                                    bool recursive) {
  std::vector<Item> items;
  Collector collector;
  for (const std::string& path : paths) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // A folder named directly starts from an empty relative path, so its items are relative to it.
    // A file named directly gets only its file name.
    if (fs::is_directory(status)) {
      AddFolder(items, collector, path, fs::path(), recursive);
    } else {
      AddFile(items, collector, path, status, fs::path(path).filename());
    }
  }
  return items;
}

}  // namespace clip::tool
