#include "player/course/RecentFiles.h"

#include <algorithm>

namespace clip::course {

std::vector<RecentFiles::Entry> RecentFiles::Select(
    const std::vector<Entry>& entries, const std::function<bool(const std::string&)>& exists) {
  std::vector<Entry> chosen;
  for (auto entry = entries.rbegin(); entry != entries.rend() && chosen.size() < kMaxShown;
       ++entry) {
    if (entry->path.empty()) continue;
    const bool seen = std::any_of(chosen.begin(), chosen.end(),
                                  [&](const Entry& kept) { return kept.path == entry->path; });
    // Missing files are left out quietly: a course moved or deleted is not an error.
    if (seen || !exists(entry->path)) continue;
    chosen.push_back(*entry);
  }
  return chosen;
}

}  // namespace clip::course
