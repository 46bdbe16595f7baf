#pragma once
#include <cstdint>

namespace clip::container {

// DES-CBC with PKCS#5 padding under the fixed key and IV shared by every protected
// file. Stateless: each call stands alone and may run on any thread.
class DesCipher {
 public:
  // Ciphertext length in dst, or 0 on failure. Needs dst_cap >= src_len - src_len % 8 + 8.
  static std::uint32_t Encrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                               std::uint32_t dst_cap);
  // Plaintext length in dst with padding removed, or 0 on failure (bad length or padding).
  // Needs dst_cap >= src_len - src_len % 8 + 8, like Encrypt.
  static std::uint32_t Decrypt(const std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                               std::uint32_t dst_cap);
};

}  // namespace clip::container
