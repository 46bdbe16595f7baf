#pragma once
#include <cstddef>
#include <cstdint>

#include "container/SealedHeader.h"

namespace clip::container {

// The key derivations of a password-sealed file. Every output is SealedHeader::kKeySize
// bytes; callers wipe what they receive.
class SealedKeys {
 public:
  // A key-sized buffer for what these derivations give, wiped however its scope is left.
  struct Buffer {
    std::uint8_t bytes[SealedHeader::kKeySize] = {};
    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer();
  };

  // HKDF info of the chunk key (salted with the header's payload nonce).
  static constexpr const char* kPayloadInfo = "clip sealed payload";
  // HKDF info of the header MAC key (no salt).
  static constexpr const char* kHeaderInfo = "clip sealed header";
  // Put before the header's salt as scrypt's salt, so that the key serves this format only.
  static constexpr const char* kScryptLabel = "clip sealed scrypt";

  // scrypt(password, label + salt) with N = 2^log_n, the header's r and p; false when it
  // cannot run (memory, parameters).
  static bool DeriveWrapKey(const std::uint8_t* password, std::size_t password_size,
                            const std::uint8_t* salt, std::uint8_t log_n, std::uint8_t* out);
  // HKDF-SHA-256 of the file key with salt (may be empty) and info.
  static bool DeriveSubkey(const std::uint8_t* file_key, const std::uint8_t* salt,
                           std::size_t salt_size, const char* info, std::uint8_t* out);
};

}  // namespace clip::container
