#pragma once
#include <ostream>
#include <string>
#include <vector>

#include "player/shell/CourseSession.h"
#include "tools/InterruptSignal.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

// `cliptool serve FILE`: the player's loopback server without its window. It serves the
// page folder, registers FILE under a fresh media name in a media registry with the
// subtitle files beside it (as clipview finds them), prints the page address for a
// browser, and runs until interrupted; then it stops in the player's order (the server
// first, then every media source).
class ServeCommand {
 public:
  // The address line goes to out, messages to err; interrupted ends the serving.
  ServeCommand(std::ostream& out, std::ostream& err, InterruptWait interrupted);

  // Serves file with doc_root as document root on the first of ports that can be bound
  // ("0" lets the system choose). 0 after an orderly stop; 1 when the file cannot be
  // played or no port could be bound.
  int Run(const std::string& file, const std::vector<std::string>& ports,
          const std::string& doc_root);
  // Where the password of a password-sealed file comes from; without one such files are refused.
  void SetPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }

 private:
  int Fail(const std::string& reason);
  // The subtitle tracks beside media, read as clipview reads them; a password-sealed one
  // opens with the media's password (or the password file's) or is left out with a word.
  shell::CourseSession::Subtitles LoadSubtitles(const std::string& media);

  std::ostream& out_;
  std::ostream& err_;
  InterruptWait interrupted_;
  PasswordPrompt* prompt_ = nullptr;
};

}  // namespace clip::tool
