#pragma once
#include <optional>
#include <string>

namespace clip::shell {

// How long a lesson plays, read from its own header (an FLV's metadata, an MP4 or F4V movie
// header) through the player's decrypting source, so that the list can show the length of a
// file not yet played. A password-sealed file gives nothing: its key is had only when it plays.
class LessonLength {
 public:
  // Seconds the file at path plays, when its header says.
  static std::optional<double> Read(const std::string& path);
};

}  // namespace clip::shell
