/*
 * Builds the sealing plan of a course from two folder listings. Read lists both folders, opening
 * only lesson and subtitle files in the course folder to ask whether they are protected already,
 * and hands both listings to Make. Make orders the lessons naturally, puts after each the
 * subtitles it claims first, then appends the unclaimed subtitles, and finally decides each file's
 * step from the output listing.
 */
#include "encrypter/CoursePlan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "encrypter/ProtectedFileCheck.h"
#include "player/course/MediaFolder.h"
#include "player/course/NaturalOrder.h"
#include "player/course/SubtitleFinder.h"

namespace clip::encrypt {

namespace fs = std::filesystem;
using clip::course::MediaFolder;
using clip::course::NaturalOrder;
using clip::course::SubtitleFinder;

namespace {

// Copies handed to a buyer land on drives that ignore letter case; ASCII is what such
// drives fold for certain.
std::string Folded(std::string name) {
  // The cast to unsigned char keeps the bytes of multibyte names from reaching tolower as negative
  // values.
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return name;
}

std::int64_t Modified(const fs::directory_entry& entry) {
  std::error_code error;
  const fs::file_time_type time = entry.last_write_time(error);
  // A time that cannot be read counts as 0, older than any readable one.
  return error ? 0 : time.time_since_epoch().count();
}

// The entries of dir (links followed); is_protected(entry) is asked of the regular files.
template <typename IsProtected>
std::vector<CoursePlan::Entry> List(const fs::path& dir, IsProtected is_protected) {
  std::vector<CoursePlan::Entry> entries;
  std::error_code error;
  // A folder that cannot be opened leaves error set and the listing empty, which is how a missing
  // output folder reads as empty.
  fs::directory_iterator it(dir, error);
  // Stepped by hand: a range-for would throw when the folder changes under the listing.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code kind_error;
    // An entry whose kind cannot be read counts as not regular: it is no lesson, and in the output
    // folder it blocks its name.
    const bool regular = it->is_regular_file(kind_error);
    entries.push_back(
        {it->path().filename().string(), Modified(*it), regular && is_protected(*it), regular});
  }
  return entries;
}

}  // namespace

CoursePlan CoursePlan::Make(const std::vector<Entry>& course, const std::vector<Entry>& output,
                            bool force) {
  std::vector<std::string> lessons;
  std::vector<std::string> subtitles;
  std::map<std::string, const Entry*> by_name;
  for (const Entry& entry : course) {
    // Folders and devices are no lessons.
    if (!entry.is_regular) continue;
    if (MediaFolder::IsPlayableName(entry.name)) {
      lessons.push_back(entry.name);
    } else if (MediaFolder::IsSubtitleName(entry.name)) {
      subtitles.push_back(entry.name);
    } else {
      continue;
    }
    by_name.emplace(entry.name, &entry);
  }
  NaturalOrder::Sort(lessons);
  NaturalOrder::Sort(subtitles);

  CoursePlan plan;
  std::set<std::string> placed;
  const auto add = [&](const std::string& name, const std::string& lesson, bool subtitle) {
    plan.items_.push_back({name, name + ".frmv", lesson, subtitle, Step::kSeal});
  };
  for (const std::string& lesson : lessons) {
    add(lesson, lesson, false);
    std::vector<std::string> own;
    for (const SubtitleFinder::Track& track : SubtitleFinder::Find(lesson, subtitles)) {
      // A subtitle belongs only to the first lesson, in natural order, that SubtitleFinder matches
      // it with; a later lesson matching the same file does not list it again.
      if (placed.insert(track.file).second) own.push_back(track.file);
    }
    NaturalOrder::Sort(own);
    for (const std::string& subtitle : own) add(subtitle, lesson, true);
  }
  for (const std::string& subtitle : subtitles) {
    // Unclaimed subtitles keep their natural order and have an empty lesson.
    if (!placed.count(subtitle)) add(subtitle, {}, true);
  }

  std::map<std::string, const Entry*> outputs;
  for (const Entry& entry : output) outputs.emplace(entry.name, &entry);
  std::map<std::string, int> targets;
  for (const Item& item : plan.items_) {
    // Only copies of unprotected files count, by folded name: "A.mp4.frmv" and "a.mp4.frmv" count
    // 2 together, so both become kClash.
    if (!by_name.at(item.source)->is_protected) ++targets[Folded(item.target)];
  }
  for (Item& item : plan.items_) {
    const Entry& source = *by_name.at(item.source);
    // A protected file, or one whose name WithoutSealSuffix shortens, is taken as sealed whatever
    // its content, and gets no target.
    if (source.is_protected ||
        MediaFolder::WithoutSealSuffix(item.source).size() < item.source.size()) {
      item.step = Step::kAlreadySealed;
      item.target.clear();
      continue;
    }
    const auto there = outputs.find(item.target);
    if (targets[Folded(item.target)] > 1 ||
        (there != outputs.end() && !there->second->is_regular)) {
      item.step = Step::kClash;
    } else if (!force && there != outputs.end() && there->second->modified > source.modified) {
      item.step = Step::kUpToDate;
    }
  }
  return plan;
}

CoursePlan CoursePlan::Read(const fs::path& course, const fs::path& output, bool force) {
  const auto protected_content = [](const fs::directory_entry& entry) {
    const std::string name = entry.path().filename().string();
    // Only the files the plan takes are opened: a course folder may hold much else.
    if (!MediaFolder::IsPlayableName(name) && !MediaFolder::IsSubtitleName(name)) return false;
    return IsProtectedFile(entry.path().string());
  };
  return Make(List(course, protected_content),
              List(output, [](const fs::directory_entry&) { return false; }), force);
}

fs::path CoursePlan::DefaultOutputFolder(const fs::path& course) {
  fs::path folder = course.lexically_normal();
  // A trailing separator survives normalising and leaves an empty filename: "/a/course/" is taken
  // as "/a/course", giving "/a/course 加密版".
  if (folder.filename().empty()) folder = folder.parent_path();
  return folder.parent_path() / (folder.filename().string() + " 加密版");
}

std::size_t CoursePlan::Count(Step step) const {
  return static_cast<std::size_t>(std::count_if(
      items_.begin(), items_.end(), [step](const Item& item) { return item.step == step; }));
}

}  // namespace clip::encrypt
