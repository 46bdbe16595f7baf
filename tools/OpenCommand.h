#pragma once
#include <ostream>
#include <string>

#include "tools/InterruptSignal.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

// `cliptool open FILE.frmv [-o OUT]`: the encrypter's decrypt command, made safe for
// scripts: a file that is not protected, or whose head does not decrypt, is refused
// before anything is written; a failure is reported and leaves the target as it was.
class OpenCommand {
 public:
  // The report line goes to out, messages to err; interrupted is asked before every chunk.
  OpenCommand(std::ostream& out, std::ostream& err, InterruptWait interrupted);

  // Where the password of a password-sealed file comes from; without one such files are refused.
  void SetPasswordPrompt(PasswordPrompt* prompt) { prompt_ = prompt; }
  // Decrypts source into target (empty: PlainFileName beside source, never over a file that
  // is there); 0 on success, 1 on failure.
  int Run(const std::string& source, const std::string& target);

 private:
  int Fail(const std::string& source, const std::string& reason);
  // Opens a password-sealed source into target (checked already), or into the default name
  // once the password shows what the file holds.
  int RunSealed(const std::string& source, const std::string& target);
  // Why target cannot take source's plain copy, or empty; an existing file is replaced
  // only when replace.
  static std::string CheckTarget(const std::string& source, const std::string& target,
                                 bool replace);

  std::ostream& out_;
  std::ostream& err_;
  InterruptWait interrupted_;
  PasswordPrompt* prompt_ = nullptr;
};

}  // namespace clip::tool
