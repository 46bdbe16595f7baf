#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "container/SealedResult.h"

namespace clip::container {

// The fixed header of a password-sealed file (version 2), 176 bytes, little-endian:
//
//   0   20  signature (as in version 1)          80  48  file key wrapped with AES-256-GCM
//   20   4  version = 2                                  under scrypt(password), nonce 0
//   24   4  header size = 176                    128 16  SHA-256 of bytes 0..128, first half
//   28   4  chunk size = 65536                   144 32  HMAC-SHA-256 of bytes 0..144 under
//   32   8  media size                                   HKDF(file key, "header")
//   40   1  key derivation = 1 (scrypt)
//   41   1  log2 of scrypt's N                   176     chunk 0, chunk 1, ... each its media
//   42   1  scrypt r = 8, 43: p = 1, 44: 4 zero          bytes and a 16-byte tag
//   48  16  scrypt salt
//   64  16  payload nonce (HKDF salt of the chunk key)
//
// The digest only tells a damaged header from a wrong password before scrypt runs; the
// wrap tag and the MAC are what make the header trustworthy.
struct SealedHeader {
  static constexpr std::size_t kSize = 176;
  static constexpr std::uint32_t kVersion = 2;
  static constexpr std::uint32_t kChunkSize = 65536;
  static constexpr std::uint32_t kTagSize = 16;
  static constexpr std::uint32_t kKeySize = 32;
  static constexpr std::uint32_t kSaltSize = 16;
  static constexpr std::uint32_t kNonceSize = 16;
  static constexpr std::uint32_t kWrappedKeySize = kKeySize + kTagSize;
  static constexpr std::size_t kDigestOffset = 128;
  static constexpr std::size_t kDigestSize = 16;
  static constexpr std::size_t kMacOffset = 144;
  static constexpr std::size_t kMacSize = 32;
  static constexpr std::uint8_t kKdfScrypt = 1;
  static constexpr std::uint8_t kScryptR = 8;
  static constexpr std::uint8_t kScryptP = 1;
  // Work factor written by default: 2^16 costs 64 MiB and a fraction of a second.
  static constexpr std::uint8_t kDefaultLogN = 16;
  // Least work factor a writer accepts.
  static constexpr std::uint8_t kMinWriteLogN = 16;
  // Greatest a reader accepts, and so the greatest a writer writes: 2^18 costs 256 MiB and
  // under a second. The digest before it can be recomputed by anyone, so a crafted header
  // could otherwise make every reader (and the player trying a kept password unasked) pay
  // 4 GiB and half a minute at 2^22, or more.
  static constexpr std::uint8_t kMaxReadLogN = 18;
  // Greatest media size: keeps the file size and every chunk offset inside 63 bits.
  static constexpr std::uint64_t kMaxMediaSize = 1ull << 60;

  std::uint64_t media_size = 0;
  std::uint8_t log_n = kDefaultLogN;
  std::uint8_t salt[kSaltSize] = {};
  std::uint8_t payload_nonce[kNonceSize] = {};
  std::uint8_t wrapped_key[kWrappedKeySize] = {};
  // Where chunk 0 starts: kSize here; a licensed file's header is longer.
  std::uint32_t data_offset = kSize;

  // True when bytes (count of them) begin with the signature and version 2.
  static bool IsSealed(const std::uint8_t* bytes, std::size_t count);
  // Reads and checks bytes[0..kSize): signature, version, layout, digest, work factor, in
  // that order. The MAC needs the file key and is checked by MacMatches.
  static SealedResult Parse(const std::uint8_t* bytes, SealedHeader* out);
  // Writes every field and the digest into out[0..kSize); the MAC is written by SetMac.
  void Write(std::uint8_t* out) const;
  // Writes the MAC of out[0..kMacOffset) under mac_key into out.
  static bool SetMac(std::uint8_t* out, std::span<const std::uint8_t, kKeySize> mac_key);
  // True when the MAC in bytes matches bytes[0..kMacOffset) under mac_key.
  static bool MacMatches(const std::uint8_t* bytes,
                         std::span<const std::uint8_t, kKeySize> mac_key);

  // Chunks in the file: an empty medium still has one (empty, last) chunk.
  std::uint64_t ChunkCount() const;
  // Media bytes in chunk index.
  std::uint32_t ChunkMediaSize(std::uint64_t index) const;
  // File offset of chunk index in a password-sealed file.
  static std::uint64_t ChunkFileOffset(std::uint64_t index);
  // File offset of chunk index after this header.
  std::uint64_t ChunkOffset(std::uint64_t index) const;
  // File size the header promises.
  std::uint64_t FileSize() const;
};

}  // namespace clip::container
