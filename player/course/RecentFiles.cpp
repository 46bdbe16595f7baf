#include "player/course/RecentFiles.h"

#include <algorithm>
#include <filesystem>

namespace clip::course {

std::vector<RecentFiles::Entry> RecentFiles::Select(
    const std::vector<Entry>& entries, const std::function<bool(const std::string&)>& exists) {
  // Each course in the order of its newest lesson, and the newest of its lessons still
  // there: a lesson gone from a course leaves it to the one played before, at the course's
  // place. Missing files are left out quietly: a course moved or deleted is not an error.
  struct Course {
    std::filesystem::path folder;
    const Entry* lesson = nullptr;
  };
  std::vector<Course> courses;
  std::size_t found = 0;
  for (auto entry = entries.rbegin(); entry != entries.rend() && found < kMaxShown; ++entry) {
    if (entry->path.empty()) continue;
    std::filesystem::path folder = std::filesystem::path(entry->path).parent_path();
    auto course = std::find_if(courses.begin(), courses.end(),
                               [&](const Course& known) { return known.folder == folder; });
    if (course == courses.end()) {
      courses.push_back({std::move(folder), nullptr});
      course = courses.end() - 1;
    }
    if (course->lesson != nullptr || !exists(entry->path)) continue;
    course->lesson = &*entry;
    ++found;
  }
  std::vector<Entry> chosen;
  for (const Course& course : courses) {
    if (course.lesson != nullptr) chosen.push_back(*course.lesson);
  }
  return chosen;
}

}  // namespace clip::course
