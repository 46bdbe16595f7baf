#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "container/SealedHeader.h"
#include "container/SealedResult.h"

namespace clip::container {

// The header of a file sealed for licensed playback (version 3), little-endian; its chunks
// are version 2's, after a header whose size depends on the course name:
//
//   0    20  signature (as in version 1)        104  48  file key wrapped with AES-256-GCM
//   20    4  version = 3                                  under HKDF-SHA-256(course key,
//   24    4  header size = 186 + n                        salt, "clip licensed wrap"), nonce 0
//   28    4  chunk size = 65536                  152   2  n, the course name's length (1-256)
//   32    8  media size                          154   n  the course name (UTF-8)
//   40   32  the seller's Ed25519 public key     154+n 32 HMAC-SHA-256 of bytes 0..154+n under
//   72   16  wrap salt (random)                           HKDF(file key, "clip sealed header")
//   88   16  payload nonce (HKDF salt of the chunk key)
//
// The course key comes from a licence, never from the file; the file names the course and
// the seller so that the viewer finds the licence that opens it.
struct LicensedHeader {
  static constexpr std::uint32_t kVersion = 3;
  static constexpr std::size_t kFixedSize = 186;
  static constexpr std::size_t kMaxCourseSize = 256;
  static constexpr std::size_t kMaxSize = kFixedSize + kMaxCourseSize;
  static constexpr std::size_t kSellerKeySize = 32;
  // HKDF info of the key the file key is wrapped under (salted with the header's salt).
  static constexpr const char* kWrapInfo = "clip licensed wrap";

  std::uint64_t media_size = 0;
  std::uint8_t seller_key[kSellerKeySize] = {};
  std::uint8_t salt[SealedHeader::kSaltSize] = {};
  std::uint8_t payload_nonce[SealedHeader::kNonceSize] = {};
  std::uint8_t wrapped_key[SealedHeader::kWrappedKeySize] = {};
  std::string course;

  // True when bytes (count of them) begin with the signature and version 3.
  static bool IsLicensed(const std::uint8_t* bytes, std::size_t count);
  // Reads and checks the header at the start of bytes (count of them): signature, version,
  // layout and bounds. The MAC needs the file key and is checked by MacMatches.
  static SealedResult Parse(const std::uint8_t* bytes, std::size_t count, LicensedHeader* out);
  // Bytes of this header.
  std::size_t Size() const { return kFixedSize + course.size(); }
  // Writes every field but the MAC into out[0..Size()); false when the course name does not fit.
  bool Write(std::uint8_t* out) const;
  // Writes the MAC over out[0..Size() - 32) under mac_key.
  bool SetMac(std::uint8_t* out,
              std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key) const;
  // True when the MAC in bytes matches under mac_key.
  bool MacMatches(const std::uint8_t* bytes,
                  std::span<const std::uint8_t, SealedHeader::kKeySize> mac_key) const;
  // The chunk layout: media size, payload nonce and where chunk 0 starts.
  SealedHeader Chunks() const;
};

}  // namespace clip::container
