/*
 * Turns a password-sealed file's header into a key the player can use. Inspect reads the header
 * from disk or from a remote address and sorts the file into not sealed, damaged or openable.
 * Unlock and UnlockCompanion then try the passwords kept in last_good_ and last_companion_ before
 * falling back to AskUntilUnlocked, which loops on the ask callback. problem_ holds the reason for
 * the latest Refused and is reset at each Inspect.
 */
#include "player/shell/SealedUnlocker.h"

#include <cstdint>

#include "container/BinaryFile.h"
#include "container/ProtectedProbe.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "remote/RemoteByteSource.h"

namespace clip::shell {

using clip::container::SealedHeader;
using clip::container::SealedKey;
using clip::container::SealedResult;
using clip::container::SecretBytes;

SealedUnlocker::Outcome SealedUnlocker::Inspect(const std::string& path, std::uint8_t* header) {
  // Reset here so that problem() describes only this call's refusal.
  problem_ = SealedResult::kOk;
  container::BinaryFile file;
  remote::RemoteByteSource remote_file;
  container::ByteSource* bytes = &file;
  bool opened = false;
  // Remote addresses are read through the remote source and anything else as a local file; bytes
  // points at whichever one was opened.
  if (remote::RemoteByteSource::IsRemoteAddress(path)) {
    opened = remote_file.Open(path);
    bytes = &remote_file;
  } else {
    opened = file.Open(path, false) == container::kStatusOk;
  }
  std::uint32_t got = 0;
  if (!opened || bytes->ReadBytes(header, SealedHeader::kSize, &got, 0) != container::kStatusOk) {
    // The player refuses the file as it would any unreadable one.
    return Outcome::NotSealed;
  }
  // The probe sees only the got bytes, so a short file that is not password-sealed stays NotSealed
  // instead of being called truncated.
  if (container::ProtectedProbe::Of(header, got).needs != container::KeyNeed::kPassword) {
    return Outcome::NotSealed;
  }
  if (got < SealedHeader::kSize) {
    problem_ = SealedResult::kHeaderTruncated;
    return Outcome::Refused;
  }
  // Checked before anyone is asked: no password opens a damaged header.
  SealedKey probe;
  // An empty password opens nothing, so a sound header is expected to answer kNoPassword; any
  // other result is kept as the reason for refusing.
  const SealedResult result = SealedKey::Unlock(header, SecretBytes(), &probe);
  if (result != SealedResult::kNoPassword) {
    problem_ = result;
    return Outcome::Refused;
  }
  return Outcome::Unlocked;
}

SealedUnlocker::Outcome SealedUnlocker::AskUntilUnlocked(const std::uint8_t* header, const Ask& ask,
                                                         SealedKey* key, SecretBytes* fitted) {
  bool wrong_before = false;
  for (;;) {
    SecretBytes password = ask(wrong_before);
    // An empty answer is how ask signals Cancel, so an empty password is never tried.
    if (password.empty()) return Outcome::Cancelled;
    const SealedResult result = SealedKey::Unlock(header, password, key);
    if (result == SealedResult::kOk) {
      *fitted = std::move(password);
      return Outcome::Unlocked;
    }
    // Only a wrong password loops; any other failure would fail for every password, so asking
    // again is pointless.
    if (result != SealedResult::kWrongPassword) {
      problem_ = result;
      return Outcome::Refused;
    }
    wrong_before = true;
  }
}

SealedUnlocker::Outcome SealedUnlocker::Unlock(const std::string& path, const Ask& ask,
                                               std::shared_ptr<const SealedKey>* key) {
  // Cleared first, so the caller holds no key from an earlier file unless this call ends Unlocked.
  key->reset();
  std::uint8_t header[SealedHeader::kSize] = {};
  const Outcome seen = Inspect(path, header);
  if (seen != Outcome::Unlocked) return seen;

  auto unlocked = std::make_shared<SealedKey>();
  // A password that fitted the previous file often fits this one, so it is tried silently before
  // anyone is asked.
  if (!last_good_.empty() &&
      SealedKey::Unlock(header, last_good_, unlocked.get()) == SealedResult::kOk) {
    *key = std::move(unlocked);
    return Outcome::Unlocked;
  }
  SecretBytes typed;
  const Outcome outcome = AskUntilUnlocked(header, ask, unlocked.get(), &typed);
  if (outcome == Outcome::Unlocked) {
    // Only a password that opened a file replaces the kept one; a cancel or refusal leaves the old
    // one in place.
    last_good_ = std::move(typed);
    *key = std::move(unlocked);
  }
  return outcome;
}

std::shared_ptr<const SealedKey> SealedUnlocker::UnlockCompanion(const std::string& path,
                                                                 const Ask& ask) {
  std::uint8_t header[SealedHeader::kSize] = {};
  if (Inspect(path, header) != Outcome::Unlocked) return nullptr;

  auto unlocked = std::make_shared<SealedKey>();
  for (const SecretBytes* kept : {&last_good_, &last_companion_}) {
    if (!kept->empty() && SealedKey::Unlock(header, *kept, unlocked.get()) == SealedResult::kOk) {
      return unlocked;
    }
  }
  // Asked once per file: a person who cancelled the subtitles of a lesson is not asked again
  // each time the lesson is played.
  if (!asked_companions_.insert(path).second) return nullptr;
  SecretBytes typed;
  // The path was recorded before asking, so a Cancelled or Refused answer here still keeps the
  // person from being asked about it again.
  if (AskUntilUnlocked(header, ask, unlocked.get(), &typed) != Outcome::Unlocked) return nullptr;
  // Kept apart from last_good_, so the media's own password is still tried first next time.
  last_companion_ = std::move(typed);
  return unlocked;
}

}  // namespace clip::shell
