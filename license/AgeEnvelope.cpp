/*
 * Seals a 32-byte secret to one X25519 public key as an age version 1 file, and opens such a file
 * back with the matching identity. Seal makes a random file key and an ephemeral key pair. The
 * X25519 shared secret, with a salt of ephemeral public key then recipient public key, derives the
 * key that wraps the file key into the stanza body. The file key then derives both the header MAC
 * key and, with a random 16-byte nonce, the payload key that seals the secret as one final chunk.
 * Open checks the fixed layout at fixed offsets and repeats the same derivations. It verifies the
 * header MAC before it decrypts the payload.
 */
#include "license/AgeEnvelope.h"

#include <openssl/crypto.h>

#include <array>
#include <cstring>

#include "license/Base64.h"
#include "license/LicenseCrypto.h"
#include "license/WipedArray.h"

namespace clip::license {

namespace {

constexpr std::string_view kVersionLine = "age-encryption.org/v1\n";
constexpr std::string_view kStanzaStart = "-> X25519 ";
constexpr std::string_view kMacStart = "--- ";
constexpr std::string_view kX25519Info = "age-encryption.org/v1/X25519";
constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kPayloadNonceSize = 16;
// Unpadded base64 of 32 bytes.
constexpr std::size_t kKey64 = 43;
// Comes to 22 + 10 + 43 + 1 + 43 + 1 + 4 + 43 + 1 = 168 bytes. The body is a 16-byte file key plus
// its tag, 32 bytes, which is 43 characters like the keys.
constexpr std::size_t kHeaderSize = kVersionLine.size() + kStanzaStart.size() + kKey64 + 1 +
                                    kKey64 + 1 + kMacStart.size() + kKey64 + 1;

using Bytes = std::span<const std::uint8_t>;

Bytes AsBytes(std::string_view text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The header MAC over the header up to and including "---", under a key from the file key.
bool HeaderMac(Bytes file_key, std::string_view header, std::span<std::uint8_t, 32> mac) {
  SecretKey mac_key;
  return LicenseCrypto::Hkdf(file_key, {}, "header", mac_key.span()) &&
         LicenseCrypto::Hmac(mac_key.span(), AsBytes(header), mac);
}

// The one payload chunk, counter 0 and flagged last.
std::array<std::uint8_t, 12> LastChunkNonce() {
  std::array<std::uint8_t, 12> nonce{};
  // Bytes 0 to 10 hold counter 0. The last byte set to 1 marks the chunk as the final one.
  nonce[11] = 1;
  return nonce;
}

}  // namespace

std::optional<std::string> AgeEnvelope::Seal(std::span<const std::uint8_t, 32> secret,
                                             std::span<const std::uint8_t, 32> recipient) {
  WipedArray<kFileKeySize> file_key;
  SecretKey ephemeral;
  std::uint8_t ephemeral_public[32];
  SecretKey shared;
  if (!LicenseCrypto::Random(file_key.span()) || !LicenseCrypto::Random(ephemeral.span()) ||
      !LicenseCrypto::X25519Public(ephemeral.span(), ephemeral_public) ||
      !LicenseCrypto::X25519(ephemeral.span(), recipient, shared.span())) {
    return std::nullopt;
  }
  // The salt is the ephemeral public key then the recipient's. Open rebuilds the same 64 bytes
  // using the public key it derives from the identity.
  std::uint8_t salt[64];
  std::memcpy(salt, ephemeral_public, 32);
  std::memcpy(salt + 32, recipient.data(), 32);
  SecretKey wrap_key;
  // A zero nonce is used for the wrap. Each wrap key comes from a fresh ephemeral secret and is
  // used only once.
  const std::array<std::uint8_t, 12> zero_nonce{};
  std::uint8_t body[kFileKeySize + LicenseCrypto::kTagSize];
  if (!LicenseCrypto::Hkdf(shared.span(), salt, kX25519Info, wrap_key.span()) ||
      !LicenseCrypto::Seal(wrap_key.span(), zero_nonce, {}, file_key.span(), body)) {
    return std::nullopt;
  }
  std::string header(kVersionLine);
  header += kStanzaStart;
  header += Base64::Encode(ephemeral_public, false);
  header += '\n';
  header += Base64::Encode(body, false);
  // The MAC covers the header up to and including "---". The space, the MAC text and the newline
  // are appended only after it is computed.
  header += "\n---";
  std::uint8_t mac[32];
  if (!HeaderMac(file_key.span(), header, mac)) return std::nullopt;
  header += ' ';
  header += Base64::Encode(mac, false);
  header += '\n';

  // The payload layout is a 16-byte nonce, 32 bytes of ciphertext and a 16-byte tag, 64 bytes in
  // all, which brings the total to kSize.
  std::uint8_t payload[kPayloadNonceSize + 32 + LicenseCrypto::kTagSize];
  SecretKey payload_key;
  if (!LicenseCrypto::Random(std::span<std::uint8_t>(payload, kPayloadNonceSize)) ||
      !LicenseCrypto::Hkdf(file_key.span(), Bytes(payload, kPayloadNonceSize), "payload",
                           payload_key.span()) ||
      !LicenseCrypto::Seal(payload_key.span(), LastChunkNonce(), {}, secret,
                           std::span<std::uint8_t>(payload + kPayloadNonceSize, 32 + 16))) {
    return std::nullopt;
  }
  // The payload is raw binary appended directly after the header's last newline.
  header.append(reinterpret_cast<const char*>(payload), sizeof payload);
  return header;
}

bool AgeEnvelope::Open(std::string_view envelope, std::span<const std::uint8_t, 32> identity,
                       std::span<std::uint8_t, 32> out) {
  // Wiped first, so every refusal before the final decryption leaves out zeroed.
  OPENSSL_cleanse(out.data(), out.size());
  // With the length fixed at kSize, every fixed offset used below falls inside envelope.
  if (envelope.size() != kSize || !envelope.starts_with(kVersionLine)) return false;
  std::string_view rest = envelope.substr(kVersionLine.size());
  if (!rest.starts_with(kStanzaStart)) return false;
  rest.remove_prefix(kStanzaStart.size());
  const std::string_view ephemeral_text = rest.substr(0, kKey64);
  const std::string_view body_text = rest.substr(kKey64 + 1, kKey64);
  // The two keys end at offsets 43 and 87 of rest, and each must be followed by a newline.
  if (rest[kKey64] != '\n' || rest[2 * kKey64 + 1] != '\n') return false;
  rest.remove_prefix(2 * kKey64 + 2);
  // After "--- " and the 43 MAC characters, offset 47 of rest must be the newline that closes the
  // header.
  if (!rest.starts_with(kMacStart) || rest[kMacStart.size() + kKey64] != '\n') return false;
  const std::string_view mac_text = rest.substr(kMacStart.size(), kKey64);
  const auto ephemeral_public = Base64::Decode(ephemeral_text, false);
  const auto body = Base64::Decode(body_text, false);
  const auto mac = Base64::Decode(mac_text, false);
  // Text that decodes but to the wrong length is refused, along with text that does not decode at
  // all.
  if (!ephemeral_public || !body || !mac || ephemeral_public->size() != 32 || body->size() != 32 ||
      mac->size() != 32) {
    return false;
  }

  std::uint8_t recipient[32];
  SecretKey shared;
  // The recipient's public key is recomputed from the identity for the salt. An envelope sealed to
  // another key therefore gets a different wrap key and fails to open the body.
  if (!LicenseCrypto::X25519Public(identity, recipient) ||
      !LicenseCrypto::X25519(identity,
                             std::span<const std::uint8_t, 32>(ephemeral_public->data(), 32),
                             shared.span())) {
    return false;
  }
  std::uint8_t salt[64];
  std::memcpy(salt, ephemeral_public->data(), 32);
  std::memcpy(salt + 32, recipient, 32);
  SecretKey wrap_key;
  WipedArray<kFileKeySize> file_key;
  const std::array<std::uint8_t, 12> zero_nonce{};
  if (!LicenseCrypto::Hkdf(shared.span(), salt, kX25519Info, wrap_key.span()) ||
      !LicenseCrypto::Open(wrap_key.span(), zero_nonce, {}, *body, file_key.span())) {
    return false;
  }
  // The header is trusted, and the payload read, only once its MAC holds.
  std::uint8_t expected[32];
  // This is 168 − 1 − 43 − 1 = 123, the end of "---", the same span Seal computed the MAC over.
  const std::size_t mac_end = kHeaderSize - 1 - kKey64 - 1;
  if (!HeaderMac(file_key.span(), envelope.substr(0, mac_end), expected) ||
      !LicenseCrypto::Equal(expected, *mac)) {
    return false;
  }
  // The last 64 bytes: the first 16 feed the key derivation, and the remaining 48 are ciphertext
  // and tag, opened into out.
  const Bytes payload = AsBytes(envelope.substr(kHeaderSize));
  SecretKey payload_key;
  return LicenseCrypto::Hkdf(file_key.span(), payload.first(kPayloadNonceSize), "payload",
                             payload_key.span()) &&
         LicenseCrypto::Open(payload_key.span(), LastChunkNonce(), {},
                             payload.subspan(kPayloadNonceSize), out);
}

}  // namespace clip::license
