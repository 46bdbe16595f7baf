/*
 * Writes and checks signatures in minisign's format. Sign prehashes the message with BLAKE2b-512
 * and signs it. It packs "ED", the key ID and that signature into a 74-byte blob, then signs the
 * signature plus the trusted comment as the global signature, emitting four lines. Verify parses
 * the same four lines, matches the algorithm and the ID against the given key, and checks both
 * signatures before returning the comment. The public-key helpers use a 42-byte "Ed" blob.
 */
#include "license/MinisignSignature.h"

#include <cstring>
#include <vector>

#include "license/Base64.h"
#include "license/LicenseCrypto.h"

namespace clip::license {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// Longest comment line read; minisign's own limit is about 1 KiB.
constexpr std::size_t kMaxComment = 1024;

// The next line of text without its newline; false when there is no newline.
bool NextLine(std::string_view& text, std::string_view& line) {
  const std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return true;
}

// A comment is written as one line, so CR or LF would split it. The length cap matches Verify's
// bound, so whatever Sign writes also parses.
bool OneLine(std::string_view text) {
  return text.size() <= kMaxComment && text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

MinisignSignature::KeyId MinisignSignature::IdOf(std::span<const std::uint8_t, 32> public_key) {
  std::uint8_t digest[32];
  KeyId id{};
  // A failed hash leaves the ID zeroed rather than uninitialised.
  if (LicenseCrypto::Sha256(public_key, digest)) std::memcpy(id.data(), digest, id.size());
  return id;
}

std::string MinisignSignature::IdText(const KeyId& id) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Bytes go from last to first, so ID bytes 01 02 … 08 print "0807060504030201".
  for (std::size_t i = id.size(); i-- > 0;) {
    text += kHex[id[i] >> 4];
    text += kHex[id[i] & 15];
  }
  return text;
}

std::string MinisignSignature::PublicKeyBase64(std::span<const std::uint8_t, 32> public_key) {
  // The layout is "Ed" at 0, the 8-byte ID at 2 and the 32-byte key at 10, 42 bytes in all.
  std::uint8_t blob[42] = {'E', 'd'};
  const KeyId id = IdOf(public_key);
  std::memcpy(blob + 2, id.data(), id.size());
  std::memcpy(blob + 10, public_key.data(), 32);
  return Base64::Encode(blob, true);
}

std::optional<std::array<std::uint8_t, 32>> MinisignSignature::PublicKeyFromBase64(
    std::string_view text) {
  const auto blob = Base64::Decode(text, true);
  if (!blob || blob->size() != 42 || (*blob)[0] != 'E' || (*blob)[1] != 'd') return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::memcpy(key.data(), blob->data() + 10, 32);
  // The ID is ours to derive, so one that does not match is a key edited by hand.
  if (std::memcmp(IdOf(key).data(), blob->data() + 2, 8) != 0) return std::nullopt;
  return key;
}

std::optional<std::string> MinisignSignature::Sign(std::span<const std::uint8_t, 32> seed,
                                                   std::span<const std::uint8_t> message,
                                                   std::string_view untrusted_comment,
                                                   std::string_view trusted_comment) {
  if (!OneLine(untrusted_comment) || !OneLine(trusted_comment)) return std::nullopt;
  std::uint8_t public_key[32];
  std::uint8_t prehash[64];
  // The layout is "ED" at 0, the ID at 2 and the 64-byte signature at 10. The signature is written
  // straight into place, and the ID is filled in after it.
  std::uint8_t blob[74] = {'E', 'D'};
  if (!LicenseCrypto::Ed25519Public(seed, public_key) ||
      !LicenseCrypto::Blake2b512(message, prehash) ||
      !LicenseCrypto::Ed25519Sign(seed, prehash, std::span<std::uint8_t, 64>(blob + 10, 64))) {
    return std::nullopt;
  }
  const KeyId id = IdOf(public_key);
  std::memcpy(blob + 2, id.data(), id.size());
  // The global signature covers the 64 signature bytes followed by the trusted comment, so an
  // edited comment fails while the file signature still holds.
  std::vector<std::uint8_t> global(blob + 10, blob + 74);
  global.insert(global.end(), trusted_comment.begin(), trusted_comment.end());
  std::uint8_t global_signature[64];
  if (!LicenseCrypto::Ed25519Sign(seed, global, global_signature)) return std::nullopt;
  std::string text(kUntrusted);
  text += untrusted_comment;
  text += '\n';
  text += Base64::Encode(blob, true);
  text += '\n';
  text += kTrusted;
  text += trusted_comment;
  text += '\n';
  text += Base64::Encode(global_signature, true);
  text += '\n';
  return text;
}

std::optional<std::string> MinisignSignature::Verify(std::span<const std::uint8_t, 32> public_key,
                                                     std::span<const std::uint8_t> message,
                                                     std::string_view signature) {
  std::string_view untrusted, blob_text, trusted, global_text;
  // Exactly four newline-ended lines and nothing after them. Each comment line's bound includes
  // its prefix.
  if (!NextLine(signature, untrusted) || !NextLine(signature, blob_text) ||
      !NextLine(signature, trusted) || !NextLine(signature, global_text) || !signature.empty() ||
      !untrusted.starts_with(kUntrusted) || !trusted.starts_with(kTrusted) ||
      untrusted.size() > kMaxComment + kUntrusted.size() ||
      trusted.size() > kMaxComment + kTrusted.size()) {
    return std::nullopt;
  }
  const auto blob = Base64::Decode(blob_text, true);
  const auto global_signature = Base64::Decode(global_text, true);
  // The ID must be the given key's. A legacy "Ed" signature fails the algorithm bytes here.
  if (!blob || !global_signature || blob->size() != 74 || global_signature->size() != 64 ||
      (*blob)[0] != 'E' || (*blob)[1] != 'D' ||
      std::memcmp(blob->data() + 2, IdOf(public_key).data(), 8) != 0) {
    return std::nullopt;
  }
  std::uint8_t prehash[64];
  if (!LicenseCrypto::Blake2b512(message, prehash) ||
      !LicenseCrypto::Ed25519Verify(public_key, prehash,
                                    std::span<const std::uint8_t, 64>(blob->data() + 10, 64))) {
    return std::nullopt;
  }
  const std::string_view comment = trusted.substr(kTrusted.size());
  // Rebuilds the exact bytes Sign signed: the blob's signature from offset 10, then the comment as
  // read.
  std::vector<std::uint8_t> global(blob->begin() + 10, blob->end());
  global.insert(global.end(), comment.begin(), comment.end());
  if (!LicenseCrypto::Ed25519Verify(
          public_key, global, std::span<const std::uint8_t, 64>(global_signature->data(), 64))) {
    return std::nullopt;
  }
  return std::string(comment);
}

}  // namespace clip::license
