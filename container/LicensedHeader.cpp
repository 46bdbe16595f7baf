/*
 * Reads, writes and authenticates the version 3 header, whose length grows with the course name.
 * Parse checks only layout and bounds and copies the fields into a LicensedHeader; the MAC needs
 * the file key a licence unlocks, so a caller runs Parse, derives the MAC key, then calls
 * MacMatches. Writing mirrors this: Write fills every field and leaves the MAC area zeroed, then
 * SetMac fills the last 32 bytes. Chunks hands the chunk reader a SealedHeader whose data_offset
 * is this header's size.
 */
#include "container/LicensedHeader.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstring>

#include "container/ContainerHeader.h"
#include "container/LittleEndian.h"

namespace clip::container {

namespace {

// Offsets from byte 0. The course name always starts at 154; the MAC after it moves with the
// name's length, so its position comes from Size().
constexpr std::size_t kVersionOffset = 20;
constexpr std::size_t kHeaderSizeOffset = 24;
constexpr std::size_t kChunkSizeOffset = 28;
constexpr std::size_t kMediaSizeOffset = 32;
constexpr std::size_t kSellerOffset = 40;
constexpr std::size_t kSaltOffset = 72;
constexpr std::size_t kNonceOffset = 88;
constexpr std::size_t kWrappedKeyOffset = 104;
constexpr std::size_t kCourseSizeOffset = 152;
constexpr std::size_t kCourseOffset = 154;
constexpr std::size_t kMacSize = 32;

// Writes HMAC-SHA-256 of bytes[0..size) into out. Returns false when OpenSSL fails or yields
// anything but 32 bytes, so callers use out only on true.
bool Mac(const std::uint8_t* bytes, std::size_t size,
         std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key, std::uint8_t* out) {
  unsigned int length = 0;
  return HMAC(EVP_sha256(), mac_key.data(), mac_key.size(), bytes, size, out, &length) != nullptr &&
         length == kMacSize;
}

}  // namespace

bool LicensedHeader::IsLicensed(const std::uint8_t* bytes, std::size_t count) {
  // The count check comes first, so the signature and version are read only when at least 24 bytes
  // are there.
  return count >= kVersionOffset + 4 &&
         std::memcmp(bytes, ContainerHeader::kSignature, ContainerHeader::kSignatureSize) == 0 &&
         LittleEndian::Read(bytes + kVersionOffset, 4) == kVersion;
}

SealedResult LicensedHeader::Parse(const std::uint8_t* bytes, std::size_t count,
                                   LicensedHeader* out) {
  if (!IsLicensed(bytes, count)) return SealedResult::kNotSealed;
  // The fixed part is checked before anything else is read. The declared size must equal 186 plus
  // the course length, so a size field that disagrees is a layout error and never leads to a read
  // past the buffer.
  if (count < kFixedSize) return SealedResult::kHeaderTruncated;
  const std::uint64_t size = LittleEndian::Read(bytes + kHeaderSizeOffset, 4);
  const std::size_t course_size = LittleEndian::Read(bytes + kCourseSizeOffset, 2);
  if (course_size == 0 || course_size > kMaxCourseSize || size != kFixedSize + course_size ||
      LittleEndian::Read(bytes + kChunkSizeOffset, 4) != SealedHeader::kChunkSize) {
    return SealedResult::kUnsupportedLayout;
  }
  // Only now is count compared with the full size. For example, n = 40 needs 226 bytes, so a
  // 200-byte read gives kHeaderTruncated.
  if (count < size) return SealedResult::kHeaderTruncated;
  LicensedHeader header;
  header.media_size = LittleEndian::Read(bytes + kMediaSizeOffset, 8);
  // Bounded here so that chunk arithmetic on media_size stays within the range SealedHeader
  // allows.
  if (header.media_size > SealedHeader::kMaxMediaSize) return SealedResult::kUnsupportedLayout;
  std::memcpy(header.seller_key, bytes + kSellerOffset, kSellerKeySize);
  std::memcpy(header.salt, bytes + kSaltOffset, sizeof header.salt);
  std::memcpy(header.payload_nonce, bytes + kNonceOffset, sizeof header.payload_nonce);
  std::memcpy(header.wrapped_key, bytes + kWrappedKeyOffset, sizeof header.wrapped_key);
  // The name is copied as n raw bytes; no UTF-8 check is made.
  header.course.assign(reinterpret_cast<const char*>(bytes + kCourseOffset), course_size);
  *out = std::move(header);
  return SealedResult::kOk;
}

bool LicensedHeader::Write(std::uint8_t* out) const {
  // An empty name is never written, because Parse refuses a course size of 0.
  if (course.empty() || course.size() > kMaxCourseSize) return false;
  // Zeroing all Size() bytes leaves the trailing MAC area at zero until SetMac overwrites it.
  std::memset(out, 0, Size());
  std::memcpy(out, ContainerHeader::kSignature, ContainerHeader::kSignatureSize);
  LittleEndian::Write(out + kVersionOffset, kVersion, 4);
  LittleEndian::Write(out + kHeaderSizeOffset, Size(), 4);
  LittleEndian::Write(out + kChunkSizeOffset, SealedHeader::kChunkSize, 4);
  LittleEndian::Write(out + kMediaSizeOffset, media_size, 8);
  std::memcpy(out + kSellerOffset, seller_key, kSellerKeySize);
  std::memcpy(out + kSaltOffset, salt, sizeof salt);
  std::memcpy(out + kNonceOffset, payload_nonce, sizeof payload_nonce);
  std::memcpy(out + kWrappedKeyOffset, wrapped_key, sizeof wrapped_key);
  LittleEndian::Write(out + kCourseSizeOffset, course.size(), 2);
  std::memcpy(out + kCourseOffset, course.data(), course.size());
  return true;
}

bool LicensedHeader::SetMac(std::uint8_t* out,
                            std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key) const {
  // The MAC covers everything before its own 32 bytes. For a 3-byte course, Size() is 189, so
  // bytes 0..157 are covered and the MAC lands at 157..189.
  return Mac(out, Size() - kMacSize, mac_key, out + Size() - kMacSize);
}

bool LicensedHeader::MacMatches(
    const std::uint8_t* bytes,
    std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key) const {
  std::uint8_t mac[kMacSize];
  return Mac(bytes, Size() - kMacSize, mac_key, mac) &&
         CRYPTO_memcmp(mac, bytes + Size() - kMacSize, kMacSize) == 0;
}

SealedHeader LicensedHeader::Chunks() const {
  SealedHeader chunks;
  chunks.media_size = media_size;
  std::memcpy(chunks.payload_nonce, payload_nonce, sizeof payload_nonce);
  // Chunk 0 starts right after this header's MAC, so ChunkOffset on the result steps from here
  // rather than from the fixed version 2 size.
  chunks.data_offset = static_cast<std::uint32_t>(Size());
  return chunks;
}

}  // namespace clip::container
