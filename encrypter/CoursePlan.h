#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clip::encrypt {

// What sealing a whole course folder into an output folder will do, decided from the two
// folders' listings alone: the lessons in the player's natural order, each followed by the
// subtitle files the player would offer with it, then the subtitles of no lesson; for each
// file its sealed copy's name and whether it is to be sealed, is sealed already (newer than
// its source), is itself a protected file, or clashes with another file's copy.
class CoursePlan {
 public:
  // What becomes of one file.
  enum class Step {
    kSeal,           // sealed into the output folder
    kUpToDate,       // its sealed copy is there and newer than it
    kAlreadySealed,  // the file is protected already: nothing to seal
    kClash,          // its copy's name is taken (another copy's, ignoring case, or a folder)
  };
  // One file of a folder as a listing gives it.
  struct Entry {
    std::string name;
    // Last change, in any unit that orders both folders' files alike.
    std::int64_t modified = 0;
    // Its content is a protected file already (looked at in the course folder only).
    bool is_protected = false;
    // A regular file, or a link to one (a folder in the output folder blocks a copy's name).
    bool is_regular = true;
  };
  // One file of the course.
  struct Item {
    std::string source;  // its name in the course folder
    std::string target;  // its sealed copy's name in the output folder
    std::string lesson;  // the lesson's own name, or a subtitle's lesson; empty: no lesson
    bool subtitle = false;
    Step step = Step::kSeal;
  };

  // The plan for a course folder listed as course and an output folder listed as output;
  // with force, copies newer than their source are sealed again. Names the player does not
  // list are left out.
  static CoursePlan Make(const std::vector<Entry>& course, const std::vector<Entry>& output,
                         bool force);
  // The same from the folders themselves; a missing output folder is an empty one.
  static CoursePlan Read(const std::filesystem::path& course, const std::filesystem::path& output,
                         bool force);
  // Where a course's sealed copy goes unless the seller says otherwise: a new folder beside
  // the course, so that neither folder lists a lesson twice.
  static std::filesystem::path DefaultOutputFolder(const std::filesystem::path& course);

  // The files in the order they are listed and sealed.
  const std::vector<Item>& Items() const { return items_; }
  // How many files take step.
  std::size_t Count(Step step) const;

 private:
  std::vector<Item> items_;
};

}  // namespace clip::encrypt
