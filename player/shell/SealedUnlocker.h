#pragma once
#include <functional>
#include <memory>
#include <string>

#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {
class SealedKey;
}

namespace clip::shell {

// Gets the key of a password-sealed file before it plays: the last password that worked
// is tried first (a course folder usually shares one), then the person is asked until the
// password fits or they cancel. The last good password is kept in memory only, wiped when
// replaced and with the unlocker.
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
  // Why the last Refused came about.
  container::SealedResult problem() const { return problem_; }
  // Forgets the last good password.
  void Forget() { last_good_.Clear(); }

 private:
  container::SecretBytes last_good_;
  container::SealedResult problem_ = container::SealedResult::kOk;
};

}  // namespace clip::shell
