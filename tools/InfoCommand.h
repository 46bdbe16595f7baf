#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace clip::tool {

class PasswordPrompt;

// `cliptool info FILE...`: tells for each file whether it is protected or plain, with
// the container numbers and the media kind; a course file (course.txt) is listed as its
// lessons. The report goes to out, problems to err.
class InfoCommand {
 public:
  // Streams for the report and for messages.
  InfoCommand(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

  // Examines every file; 0 when all could be read, 1 when any could not.
  int Run(const std::vector<std::string>& files, bool json);
  // Asked for the password of each password-sealed file, so that its media is examined too;
  // without one only such a file's header is shown.
  void SetPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }

 private:
  // Lists the lessons of the course file at path (local or an address), each with where it
  // is; false, said on err, when it cannot be read or is no sound course file.
  bool ListCourse(const std::string& path, bool json);

  std::ostream& out_;
  std::ostream& err_;
  PasswordPrompt* prompt_ = nullptr;
};

}  // namespace clip::tool
