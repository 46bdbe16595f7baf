#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {
class SealedKey;
}

namespace clip::shell {

// Gets the key of a password-sealed file before it plays: the last password that worked
// is tried first (a course folder usually shares one), then the person is asked until the
// password fits or they cancel. The files that go with the media (its subtitles) are opened
// with the same password, and the person is asked about each such file once at most. The
// passwords that worked are kept in memory only, wiped when replaced and with the unlocker.
// Not thread-safe: the player uses it on its GUI thread.
class SealedUnlocker {
 public:
  // How an unlock ended.
  enum class Outcome {
    NotSealed,  // the file needs no password
    Unlocked,   // the key is there
    Cancelled,  // the person gave up: nothing is to play
    Refused,    // the file cannot be unlocked by any password (damaged header, out-of-range work
                // factor, unreadable); problem() says why
  };
  // Asks for a password; wrong_before is true after a password that did not fit. An empty
  // answer means the person cancelled.
  using Ask = std::function<container::SecretBytes(bool wrong_before)>;

  // Unlocks the file at path into key, asking with ask when the last good password does not fit.
  Outcome Unlock(const std::string& path, const Ask& ask,
                 std::shared_ptr<const container::SealedKey>* key);
  // The key of a password-sealed file that goes with the media playing, such as its
  // subtitles; null when there is none to have. The last good password is tried, then the last
  // one typed for such a file; ask is used only the first time path needs it (a Cancel is not
  // asked again), and a password typed here does not replace the media's last good one.
  std::shared_ptr<const container::SealedKey> UnlockCompanion(const std::string& path,
                                                              const Ask& ask);
  // Why the last Refused came about.
  container::SealedResult problem() const { return problem_; }
  // Forgets the passwords kept.
  void Forget() {
    last_good_.Clear();
    last_companion_.Clear();
  }

 private:
  // Reads the header of the file at path into header: NotSealed, Refused (problem_ set), or
  // Unlocked for a sealed file that a password may open (no key yet).
  Outcome Inspect(const std::string& path, std::uint8_t* header);
  // Asks until a password opens the header or the person cancels; on Unlocked the key is in
  // key and the password that fitted in fitted.
  Outcome AskUntilUnlocked(const std::uint8_t* header, const Ask& ask, container::SealedKey* key,
                           container::SecretBytes* fitted);

  container::SecretBytes last_good_;
  // The last password typed for a companion file that the media's own did not open.
  container::SecretBytes last_companion_;
  // Companion files the person has been asked about.
  std::set<std::string> asked_companions_;
  container::SealedResult problem_ = container::SealedResult::kOk;
};

}  // namespace clip::shell
