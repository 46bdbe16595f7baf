#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "container/SecretBytes.h"
#include "license/WipedArray.h"

namespace clip::license {

// The seller's keyring: the Ed25519 signing key and the key of every course, in one file
// sealed (ChaCha20-Poly1305) under a key scrypt derives from the seller's password, with the
// public key in the clear beside them (sealed as associated data) so that the seller ID shows
// without the password. It is the only place those keys live; without it no new licence can
// be issued for its courses.
class SellerKeyring {
 public:
  // scrypt's work factor written (2^16: 64 MiB, a fraction of a second).
  static constexpr std::uint8_t kLogN = 16;
  // Largest work factor read, so a crafted file cannot make the reader spin.
  static constexpr std::uint8_t kMaxLogN = 20;
  // Largest keyring file read.
  static constexpr std::size_t kMaxFileSize = 1 << 20;

  // Why a keyring file did not open.
  enum class Result : std::uint8_t { kOk, kWrongPassword, kDamaged };

  SellerKeyring() = default;
  SellerKeyring(SellerKeyring&&) = default;
  SellerKeyring& operator=(SellerKeyring&&) = default;

  // A new keyring with a random signing key and no courses.
  bool Generate();
  // The file's bytes sealed under password with work factor 2^log_n; empty on failure.
  std::string Seal(const container::SecretBytes& password, std::uint8_t log_n = kLogN) const;
  // The public key a keyring file names, read without its password (not yet authenticated).
  static std::optional<std::array<std::uint8_t, 32>> PublicKeyOf(std::string_view file);
  // Loads a keyring file; a tag that fails is a wrong password (or a damaged file).
  Result Open(std::string_view file, const container::SecretBytes& password);

  // The key of course, made (random) when the keyring has none yet; null when the name is
  // not fit for a licence or no random bytes came.
  const container::SecretBytes* CourseKey(std::string_view course, bool create);
  // The signing key's seed.
  std::span<const std::uint8_t, 32> seed() const;
  // The Ed25519 public key.
  const std::array<std::uint8_t, 32>& public_key() const { return public_key_; }
  // Names of the courses held, in the order they were made.
  std::vector<std::string> Courses() const;

 private:
  struct Course {
    std::string name;
    container::SecretBytes key;
  };
  container::SecretBytes seed_;
  std::array<std::uint8_t, 32> public_key_{};
  // A deque, so that a key handed out stays where it is while courses are added.
  std::deque<Course> courses_;
};

}  // namespace clip::license
