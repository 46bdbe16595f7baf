#pragma once
#include <string>
#include <vector>

namespace clip::tool {

// The files `cliptool seal PATH...` works on: each file named as it is, and for each
// folder its .flv, .f4v and .mp4 files and its plain .srt and .vtt subtitle files (in its
// sub-folders too when recursive).
class SealTargets {
 public:
  // One file to seal, or a path that cannot be sealed and why.
  struct Item {
    // The file (or folder) path.
    std::string path;
    // Why it cannot be sealed (an unreadable folder, a device); empty for a file to seal.
    std::string problem;
    // The path below the folder named that holds it ("a/b.flv"); a file named itself: its name.
    std::string relative;
  };

  // True for a file name ending in .flv, .f4v or .mp4, in any letter case.
  static bool IsMediaName(const std::string& name);
  // True for a name a folder is sealed for: media, or a plain .srt or .vtt subtitle file.
  static bool IsCourseName(const std::string& name);
  // Expands paths in order; within a folder files come in the player's natural order
  // ("第2课" before "第10课"), then the sub-folders.
  // A file reached twice is listed once. A path that does not exist stays in the list: the
  // job reports it like any file it cannot open.
  static std::vector<Item> Collect(const std::vector<std::string>& paths, bool recursive);
};

}  // namespace clip::tool
