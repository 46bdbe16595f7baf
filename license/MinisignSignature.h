#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace clip::license {

// Ed25519 signatures written exactly as minisign writes them, so that `minisign -V` checks
// them: the prehashed algorithm ("ED": the signature is over BLAKE2b-512 of the message),
// an 8-byte key ID, and a global signature over the signature and the trusted comment.
class MinisignSignature {
 public:
  using KeyId = std::array<std::uint8_t, 8>;

  // The key ID of a public key: the first 8 bytes of its SHA-256, so it is a fingerprint.
  static KeyId IdOf(std::span<const std::uint8_t, 32> public_key);
  // The key ID as minisign prints it: 16 upper-case hex digits, the bytes read little-endian.
  static std::string IdText(const KeyId& id);
  // The public key as minisign's -P takes it: base64 of "Ed", the key ID and the key.
  static std::string PublicKeyBase64(std::span<const std::uint8_t, 32> public_key);
  // The public key of the base64 form above, or nothing when it is not one.
  static std::optional<std::array<std::uint8_t, 32>> PublicKeyFromBase64(std::string_view text);

  // The four lines (each ending in a newline) of a signature file over message; the trusted
  // comment is a single line of text. Nothing when a primitive fails or a comment holds a
  // line break.
  static std::optional<std::string> Sign(std::span<const std::uint8_t, 32> seed,
                                         std::span<const std::uint8_t> message,
                                         std::string_view untrusted_comment,
                                         std::string_view trusted_comment);
  // The trusted comment of signature when it is public_key's over message and its global
  // signature holds; nothing otherwise (another key, another message, a legacy signature, a
  // changed comment, any malformed line).
  static std::optional<std::string> Verify(std::span<const std::uint8_t, 32> public_key,
                                           std::span<const std::uint8_t> message,
                                           std::string_view signature);
};

}  // namespace clip::license
