#include "player/shell/SealedUnlocker.h"

#include <cstdint>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"

namespace clip::shell {

using clip::container::SealedHeader;
using clip::container::SealedKey;
using clip::container::SealedResult;
using clip::container::SecretBytes;

SealedUnlocker::Outcome SealedUnlocker::Unlock(const std::string& path, const Ask& ask,
                                               std::shared_ptr<const SealedKey>* key) {
  key->reset();
  problem_ = SealedResult::kOk;
  container::BinaryFile file;
  std::uint8_t header[SealedHeader::kSize];
  std::uint32_t got = 0;
  if (file.Open(path, false) != container::kStatusOk ||
      file.ReadAt(header, sizeof header, &got, 0) != container::kStatusOk) {
    // The player refuses the file as it would any unreadable one.
    return Outcome::NotSealed;
  }
  if (!SealedHeader::IsSealed(header, got)) return Outcome::NotSealed;

  auto unlocked = std::make_shared<SealedKey>();
  // Checked before anyone is asked: no password opens a damaged header.
  SealedResult result = SealedKey::Unlock(file, SecretBytes(), unlocked.get());
  if (result != SealedResult::kNoPassword) {
    problem_ = result;
    return Outcome::Refused;
  }
  if (!last_good_.empty()) {
    result = SealedKey::Unlock(file, last_good_, unlocked.get());
    if (result == SealedResult::kOk) {
      *key = std::move(unlocked);
      return Outcome::Unlocked;
    }
  }
  bool wrong_before = false;
  for (;;) {
    SecretBytes password = ask(wrong_before);
    if (password.empty()) return Outcome::Cancelled;
    result = SealedKey::Unlock(file, password, unlocked.get());
    if (result == SealedResult::kOk) {
      last_good_ = std::move(password);
      *key = std::move(unlocked);
      return Outcome::Unlocked;
    }
    if (result != SealedResult::kWrongPassword) {
      problem_ = result;
      return Outcome::Refused;
    }
    wrong_before = true;
  }
}

}  // namespace clip::shell
