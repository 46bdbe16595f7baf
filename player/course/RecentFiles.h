#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clip::course {

// The "continue watching" choice: for each course (a folder) played lately, the lesson
// played last in it that is still where it was, newest course first.
class RecentFiles {
 public:
  // Courses offered at most.
  static constexpr std::size_t kMaxShown = 8;

  // A remembered file: where it lies, where it was left, how long it is (when known).
  struct Entry {
    std::string path;
    double position = 0;
    std::optional<double> duration;
  };

  // From entries ordered oldest first, the newest entry of each folder whose path is known
  // and exists (by exists), for up to kMaxShown folders. A path remembered twice (two copies
  // of one film once played from the same place) counts at its newest.
  static std::vector<Entry> Select(const std::vector<Entry>& entries,
                                   const std::function<bool(const std::string&)>& exists);
};

}  // namespace clip::course
