#pragma once
#include <cstdint>
#include <span>

#include "container/LicensedHeader.h"
#include "container/SealedHeader.h"
#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {

class ByteSource;

// What a password unlocks in one sealed file: the checked header and the chunk key derived
// from the file key. scrypt runs once per Unlock; every later reader of the same file (a
// second thread, the next HTTP request) attaches with the key instead of the password.
class SealedKey {
 public:
  SealedKey() = default;
  SealedKey(const SealedKey&) = delete;
  SealedKey& operator=(const SealedKey&) = delete;
  SealedKey(SealedKey&&) = default;
  SealedKey& operator=(SealedKey&&) = default;

  // Reads the header of file, derives the key from password, unwraps the file key and checks
  // the MAC; on kOk out holds the chunk key, otherwise it is left empty.
  static SealedResult Unlock(ByteSource& file, const SecretBytes& password, SealedKey* out);
  // The same on header bytes already read (SealedHeader::kSize of them).
  static SealedResult Unlock(const std::uint8_t* header_bytes, const SecretBytes& password,
                             SealedKey* out);
  // Unwraps the file key of a licensed file's header (count bytes at header_bytes) with the
  // course key a licence gave and checks the MAC; on kOk out holds the chunk key. A course key
  // that does not unwrap it answers kWrongPassword.
  static SealedResult UnlockLicensed(
      const std::uint8_t* header_bytes, std::size_t count,
      std::span<const std::uint8_t, SealedHeader::kKeySize> course_key, SealedKey* out);
  // A second holder of the same key.
  SealedKey Copy() const;
  // True when this key was unlocked from exactly these header bytes (header_size() of them).
  bool Fits(const std::uint8_t* header_bytes) const;
  // True when nothing is held.
  bool empty() const { return chunk_key_.empty(); }
  // Wipes the key.
  void Clear() { chunk_key_.Clear(); }

  // Bytes of the header it was unlocked from.
  std::size_t header_size() const { return header_size_; }
  // The header it was unlocked from.
  const SealedHeader& header() const { return header_; }
  // The chunk key; only while not empty().
  std::span<const std::uint8_t, SealedHeader::kKeySize> chunk_key() const {
    return std::span<const std::uint8_t, SealedHeader::kKeySize>(chunk_key_.data(),
                                                                 SealedHeader::kKeySize);
  }

 private:
  SealedHeader header_;
  std::uint8_t header_bytes_[LicensedHeader::kMaxSize] = {};
  std::size_t header_size_ = SealedHeader::kSize;
  SecretBytes chunk_key_;
};

}  // namespace clip::container
