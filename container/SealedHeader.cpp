/*
 * Encodes and checks the fixed-size version 2 header and works out where its authenticated chunks
 * lie. A header carries two checks: an unkeyed SHA-256 digest, which lets Parse tell damage from
 * an unknown layout before any password is known, and an HMAC that needs the unwrapped key and is
 * checked later by MacMatches. Write fills the fields and the digest; SetMac then writes the MAC
 * into those same bytes. The chunk helpers map a chunk index to its media length and file
 * position, each chunk taking kChunkSize media bytes plus a tag.
 */
#include "container/SealedHeader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <cstring>

#include "container/ContainerHeader.h"
#include "container/LittleEndian.h"

namespace clip::container {

namespace {

// Byte offsets of the fields; the four scrypt bytes (KDF, log N, r, p) sit one each at 40 to 43.
constexpr std::size_t kVersionOffset = 20;
constexpr std::size_t kHeaderSizeOffset = 24;
constexpr std::size_t kChunkSizeOffset = 28;
constexpr std::size_t kMediaSizeOffset = 32;
constexpr std::size_t kKdfOffset = 40;
constexpr std::size_t kLogNOffset = 41;
constexpr std::size_t kROffset = 42;
constexpr std::size_t kPOffset = 43;
constexpr std::size_t kReservedOffset = 44;
constexpr std::size_t kSaltOffset = 48;
constexpr std::size_t kNonceOffset = 64;
constexpr std::size_t kWrappedKeyOffset = 80;

// SHA-256 of the bytes before the digest field, cut to kDigestSize bytes.
void Digest(const std::uint8_t* bytes, std::uint8_t* out) {
  std::uint8_t full[SHA256_DIGEST_LENGTH];
  SHA256(bytes, SealedHeader::kDigestOffset, full);
  std::memcpy(out, full, SealedHeader::kDigestSize);
}

// HMAC-SHA-256 of everything before the MAC field; false unless OpenSSL succeeds with a
// full-length result.
bool Mac(const std::uint8_t* bytes, std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key,
         std::uint8_t* out) {
  unsigned int length = 0;
  return HMAC(EVP_sha256(), mac_key.data(), mac_key.size(), bytes, SealedHeader::kMacOffset, out,
              &length) != nullptr &&
         length == SealedHeader::kMacSize;
}

}  // namespace

bool SealedHeader::IsSealed(const std::uint8_t* bytes, std::size_t count) {
  return count >= kVersionOffset + 4 &&
         std::memcmp(bytes, ContainerHeader::kSignature, ContainerHeader::kSignatureSize) == 0 &&
         LittleEndian::Read(bytes + kVersionOffset, 4) == kVersion;
}

SealedResult SealedHeader::Parse(const std::uint8_t* bytes, SealedHeader* out) {
  // bytes must hold kSize bytes; passing kSize to IsSealed means its length check always passes.
  if (!IsSealed(bytes, kSize)) return SealedResult::kNotSealed;
  if (LittleEndian::Read(bytes + kHeaderSizeOffset, 4) != kSize ||
      LittleEndian::Read(bytes + kChunkSizeOffset, 4) != kChunkSize ||
      bytes[kKdfOffset] != kKdfScrypt || bytes[kROffset] != kScryptR ||
      bytes[kPOffset] != kScryptP || LittleEndian::Read(bytes + kReservedOffset, 4) != 0) {
    // A damaged field that happens to break the layout reads as damage, not as a layout.
    std::uint8_t digest[kDigestSize];
    Digest(bytes, digest);
    // A matching digest means the bytes are as written, so an unexpected field marks a layout this
    // code does not read rather than damage.
    return std::memcmp(digest, bytes + kDigestOffset, kDigestSize) == 0
               ? SealedResult::kUnsupportedLayout
               : SealedResult::kHeaderDamaged;
  }
  std::uint8_t digest[kDigestSize];
  Digest(bytes, digest);
  if (std::memcmp(digest, bytes + kDigestOffset, kDigestSize) != 0) {
    return SealedResult::kHeaderDamaged;
  }
  SealedHeader header;
  header.media_size = LittleEndian::Read(bytes + kMediaSizeOffset, 8);
  header.log_n = bytes[kLogNOffset];
  // A log_n of 0 or above kMaxReadLogN is refused before scrypt could run with it.
  if (header.log_n == 0 || header.log_n > kMaxReadLogN) return SealedResult::kWorkFactorOutOfRange;
  if (header.media_size > kMaxMediaSize) return SealedResult::kUnsupportedLayout;
  std::memcpy(header.salt, bytes + kSaltOffset, kSaltSize);
  std::memcpy(header.payload_nonce, bytes + kNonceOffset, kNonceSize);
  std::memcpy(header.wrapped_key, bytes + kWrappedKeyOffset, kWrappedKeySize);
  *out = header;
  return SealedResult::kOk;
}

void SealedHeader::Write(std::uint8_t* out) const {
  // Zeroing first leaves the reserved field at 0, which Parse requires.
  std::memset(out, 0, kSize);
  std::memcpy(out, ContainerHeader::kSignature, ContainerHeader::kSignatureSize);
  LittleEndian::Write(out + kVersionOffset, kVersion, 4);
  LittleEndian::Write(out + kHeaderSizeOffset, kSize, 4);
  LittleEndian::Write(out + kChunkSizeOffset, kChunkSize, 4);
  LittleEndian::Write(out + kMediaSizeOffset, media_size, 8);
  out[kKdfOffset] = kKdfScrypt;
  out[kLogNOffset] = log_n;
  out[kROffset] = kScryptR;
  out[kPOffset] = kScryptP;
  std::memcpy(out + kSaltOffset, salt, kSaltSize);
  std::memcpy(out + kNonceOffset, payload_nonce, kNonceSize);
  std::memcpy(out + kWrappedKeyOffset, wrapped_key, kWrappedKeySize);
  // The digest is computed last, over fields already in place.
  Digest(out, out + kDigestOffset);
}

bool SealedHeader::SetMac(std::uint8_t* out, std::span<const std::uint8_t, kKeySize> mac_key) {
  return Mac(out, mac_key, out + kMacOffset);
}

bool SealedHeader::MacMatches(const std::uint8_t* bytes,
                              std::span<const std::uint8_t, kKeySize> mac_key) {
  std::uint8_t mac[kMacSize];
  return Mac(bytes, mac_key, mac) && CRYPTO_memcmp(mac, bytes + kMacOffset, kMacSize) == 0;
}

std::uint64_t SealedHeader::ChunkCount() const {
  // Empty media still has one chunk, so a file always has at least one tag. Example: 65537 bytes
  // gives 65536 / 65536 + 1 = 2 chunks.
  return media_size == 0 ? 1 : (media_size - 1) / kChunkSize + 1;
}

std::uint32_t SealedHeader::ChunkMediaSize(std::uint64_t index) const {
  const std::uint64_t start = index * kChunkSize;
  // Example: with 65537 media bytes, index 1 starts at 65536 with 1 byte left, so it holds 1;
  // index 2 holds 0.
  if (start >= media_size) return 0;
  const std::uint64_t rest = media_size - start;
  return rest < kChunkSize ? static_cast<std::uint32_t>(rest) : kChunkSize;
}

std::uint64_t SealedHeader::ChunkFileOffset(std::uint64_t index) {
  // Steps from kSize, the version 2 header size; ChunkOffset steps from data_offset instead, which
  // a licensed header sets to its own size.
  return kSize + index * (kChunkSize + kTagSize);
}

std::uint64_t SealedHeader::ChunkOffset(std::uint64_t index) const {
  return data_offset + index * (kChunkSize + kTagSize);
}

std::uint64_t SealedHeader::FileSize() const {
  // Example: 65537 media bytes in 2 chunks take data_offset + 65537 + 2 * kTagSize bytes.
  return data_offset + media_size + ChunkCount() * kTagSize;
}

}  // namespace clip::container
