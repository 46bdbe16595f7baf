#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace clip::course {

// The "continue watching" choice: the files played last that are still where they were,
// newest first, each once.
class RecentFiles {
 public:
  // Files offered at most.
  static constexpr std::size_t kMaxShown = 8;

  // A remembered file: where it lies, where it was left, how long it is (when known).
  struct Entry {
    std::string path;
    double position = 0;
    std::optional<double> duration;
  };

  // From entries ordered oldest first, up to kMaxShown of the newest whose path is known
  // and exists (by exists). A path remembered twice (two copies of one film once played
  // from the same place) is offered once, at its newest.
  static std::vector<Entry> Select(const std::vector<Entry>& entries,
                                   const std::function<bool(const std::string&)>& exists);
};

}  // namespace clip::course
