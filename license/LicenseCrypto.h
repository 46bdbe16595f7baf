#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace clip::license {

// The standard primitives the licence formats are built from, each a thin call into
// OpenSSL's EVP interfaces. Every function returns false when OpenSSL refuses (a failed tag,
// a low-order point, no memory) and then leaves its output wiped.
class LicenseCrypto {
 public:
  using Key = std::span<const std::uint8_t, 32>;
  using KeyOut = std::span<std::uint8_t, 32>;
  using Bytes = std::span<const std::uint8_t>;

  // Bytes of a ChaCha20-Poly1305 tag.
  static constexpr std::size_t kTagSize = 16;
  // Bytes of a ChaCha20-Poly1305 nonce.
  static constexpr std::size_t kNonceSize = 12;

  // Fills out from the system's random generator.
  static bool Random(std::span<std::uint8_t> out);

  // The X25519 public key of secret.
  static bool X25519Public(Key secret, KeyOut out);
  // The X25519 shared secret of secret and peer; false for an all-zero result (a
  // low-order peer key), which must never key anything.
  static bool X25519(Key secret, Key peer, KeyOut out);

  // The Ed25519 public key of a 32-byte seed.
  static bool Ed25519Public(Key seed, KeyOut out);
  // Signs message with the key of seed.
  static bool Ed25519Sign(Key seed, Bytes message, std::span<std::uint8_t, 64> signature);
  // True when signature is public_key's over message.
  static bool Ed25519Verify(Key public_key, Bytes message,
                            std::span<const std::uint8_t, 64> signature);

  // HKDF-SHA-256 of ikm with salt (empty: 32 zero bytes) and info, 32 bytes.
  static bool Hkdf(Bytes ikm, Bytes salt, std::string_view info, KeyOut out);
  // HMAC-SHA-256 of message under key.
  static bool Hmac(Bytes key, Bytes message, KeyOut out);
  // SHA-256 of message.
  static bool Sha256(Bytes message, KeyOut out);
  // BLAKE2b-512 of message.
  static bool Blake2b512(Bytes message, std::span<std::uint8_t, 64> out);
  // scrypt(password, label + salt) with N = 2^log_n, r = 8, p = 1; 32 bytes.
  static bool Scrypt(Bytes password, std::string_view label, Bytes salt, std::uint8_t log_n,
                     KeyOut out);

  // ChaCha20-Poly1305: out receives plain.size() + kTagSize bytes.
  static bool Seal(Key key, std::span<const std::uint8_t, kNonceSize> nonce, Bytes aad, Bytes plain,
                   std::span<std::uint8_t> out);
  // Checks the tag of sealed before anything is written; out receives sealed.size() -
  // kTagSize bytes.
  static bool Open(Key key, std::span<const std::uint8_t, kNonceSize> nonce, Bytes aad,
                   Bytes sealed, std::span<std::uint8_t> out);

  // True when a and b hold the same bytes, compared in constant time.
  static bool Equal(Bytes a, Bytes b);
};

}  // namespace clip::license
