#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "container/SecretBytes.h"

namespace clip::encrypt {

// A course's key and the seller's public key from the seller's keyring, for sealing that
// course's files for licensed playback (version 3). Opening the keyring asks nothing: the
// caller brings its password.
struct SellerCourseKey {
  // Why no key came.
  enum class Result : std::uint8_t {
    kOk,
    kNoKeyring,
    kWrongPassword,
    kDamaged,
    kBadCourseName,
    kSaveFailed,
  };

  std::string course;
  container::SecretBytes key;
  std::array<std::uint8_t, 32> seller{};

  // Opens the keyring at keyring_path with password and takes course's key; a course the
  // keyring does not hold yet gets a key, written back to the keyring (sealed again under
  // the same password, with work factor 2^log_n) before it is handed out, so that no file is
  // sealed under a key the keyring could lose. out is left empty unless kOk.
  static Result Load(const std::string& keyring_path, const container::SecretBytes& password,
                     const std::string& course, SellerCourseKey* out,
                     std::uint8_t log_n = kKeyringLogN);
  // Where the seller's keyring is kept (the file cliptool seller init makes).
  static std::string KeyringPath();
  // The keyring's work factor (that of a keyring cliptool writes).
  static const std::uint8_t kKeyringLogN;
  // The message shown for result (UTF-8); empty for kOk.
  static const char* ResultText(Result result);
};

}  // namespace clip::encrypt
