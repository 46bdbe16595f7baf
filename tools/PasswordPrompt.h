#pragma once
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {
class BinaryFile;
class ByteSource;
class SealedKey;
}  // namespace clip::container

namespace clip::tool {

// Where cliptool gets a password: the first line of the file named by --password-file (for
// scripts), or else the terminal, asked without echo. Never a command-line argument, which
// any user of the machine could read in the process list.
class PasswordPrompt {
 public:
  // Longest password taken, in bytes.
  static constexpr std::size_t kMaxLength = 1024;

  // password_file empty: ask on the terminal. Messages go to err after "cliptool: <command>: ";
  // interrupted is asked while the terminal is waited for.
  PasswordPrompt(std::string password_file, std::ostream& err, std::string command,
                 std::function<bool()> interrupted);

  // The password; asked twice when confirm and it comes from the terminal. Empty, with a
  // message on err, when none can be had (no terminal, unreadable file, the two differ).
  container::SecretBytes Get(bool confirm);
  // Gets the password for the sealed file at path and unlocks it into key; a header that no
  // password opens is refused before the password is asked for. On failure the message
  // ("<path>: wrong password") is on err.
  container::SealedResult Unlock(const std::string& path, container::SealedKey* key);
  // Unlocks another sealed file that goes with the last one Unlock opened (its subtitles)
  // with the same password, kept from that Unlock; never asks and says nothing. Without a
  // kept password, the password file's is tried.
  container::SealedResult UnlockCompanion(const std::string& path, container::SealedKey* key);
  // Wipes the kept password.
  void Forget() { kept_.Clear(); }
  // The licence that opens files sealed for licensed playback (empty: none); Unlock then
  // unlocks such a file with it, counting one play, and UnlockCompanion without counting.
  void SetLicenseFile(std::string path) { license_file_ = std::move(path); }
  // True when a licence was named.
  bool has_license_file() const { return !license_file_.empty(); }
  // The rights of the licence last read, in words, and whether it let the file open.
  const std::string& license_rights() const { return license_rights_; }
  // Why the licence last read did not open its file (empty when it did).
  const std::string& license_refusal() const { return license_refusal_; }

 private:
  container::SecretBytes ReadFile();
  // A file sealed for licensed playback unlocked with the licence (why not said on err when
  // count_play, the command's own file); nothing for a file of any other kind.
  std::optional<container::SealedResult> UnlockLicensed(container::ByteSource& file,
                                                        const std::string& path,
                                                        container::SealedKey* key, bool count_play);
  container::SecretBytes Ask(const char* prompt);
  void Fail(const std::string& message);

  std::string password_file_;
  std::ostream& err_;
  std::string command_;
  std::function<bool()> interrupted_;
  // The password of the last successful Unlock.
  container::SecretBytes kept_;
  std::string license_file_;
  std::string license_rights_;
  std::string license_refusal_;
};

}  // namespace clip::tool
