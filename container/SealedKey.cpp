/*
 * Turns a password or a licence's course key into the chunk key of one sealed file. Each unlock
 * parses the header, derives a wrap key, opens the wrapped file key with a ChunkCipher at index 0,
 * derives the MAC key from the file key and checks the MAC, then derives the chunk key from the
 * file key and the payload nonce. Only after every check passes does out receive the parsed
 * header, a copy of the raw header bytes for Fits, and the chunk key. Each intermediate key sits
 * in a SealedKeys::Buffer, which is wiped on every return path.
 */
#include "container/SealedKey.h"

#include <openssl/crypto.h>

#include <cstring>

#include "container/ByteSource.h"
#include "container/ChunkCipher.h"
#include "container/SealedKeys.h"

namespace clip::container {

SealedResult SealedKey::Unlock(ByteSource& file, const SecretBytes& password, SealedKey* out) {
  out->Clear();
  std::uint8_t bytes[SealedHeader::kSize];
  std::uint32_t got = 0;
  // The header is read at file offset 0. A short read is told apart from a foreign file by whether
  // the bytes that did arrive already carry the signature and version.
  if (file.ReadBytes(bytes, sizeof bytes, &got, 0) != kStatusOk) return SealedResult::kIoFailed;
  if (got < sizeof bytes) {
    return SealedHeader::IsSealed(bytes, got) ? SealedResult::kHeaderTruncated
                                              : SealedResult::kNotSealed;
  }
  return Unlock(bytes, password, out);
}

SealedResult SealedKey::Unlock(const std::uint8_t* bytes, const SecretBytes& password,
                               SealedKey* out) {
  out->Clear();
  SealedHeader header;
  // Parse checks the work factor against kMaxReadLogN, so a crafted header is refused here, before
  // scrypt could be made to spend its memory.
  const SealedResult parsed = SealedHeader::Parse(bytes, &header);
  if (parsed != SealedResult::kOk) return parsed;
  // Tested after parsing, so a file that is not sealed answers kNotSealed rather than kNoPassword.
  if (password.empty()) return SealedResult::kNoPassword;

  SealedKeys::Buffer wrap_key;
  SealedKeys::Buffer file_key;
  SealedKeys::Buffer subkey;
  if (!SealedKeys::DeriveWrapKey(password.data(), password.size(), header.salt, header.log_n,
                                 wrap_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  {
    ChunkCipher wrap;
    if (!wrap.SetKey(wrap_key.bytes)) return SealedResult::kCryptoFailed;
    // A wrap key that does not match fails the tag and is reported as a wrong password. Damage to
    // the wrapped key bytes would already have failed the digest in Parse.
    if (!wrap.Open(0, false, header.wrapped_key, SealedHeader::kKeySize,
                   header.wrapped_key + SealedHeader::kKeySize, file_key.bytes)) {
      return SealedResult::kWrongPassword;
    }
  }
  if (!SealedKeys::DeriveSubkey(file_key.bytes, nullptr, 0, SealedKeys::kHeaderInfo,
                                subkey.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  // The MAC can only be checked once the file key has been unwrapped, because the MAC key is
  // derived from it. subkey holds the MAC key here and is then overwritten with the chunk key.
  if (!SealedHeader::MacMatches(bytes, subkey.bytes)) return SealedResult::kHeaderDamaged;
  if (!SealedKeys::DeriveSubkey(file_key.bytes, header.payload_nonce, SealedHeader::kNonceSize,
                                SealedKeys::kPayloadInfo, subkey.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  // out is filled only at this point, so every earlier return leaves it as Clear left it.
  out->header_ = header;
  out->header_size_ = SealedHeader::kSize;
  std::memcpy(out->header_bytes_, bytes, SealedHeader::kSize);
  out->chunk_key_.Assign(subkey.bytes, sizeof subkey.bytes);
  return SealedResult::kOk;
}

SealedResult SealedKey::UnlockLicensed(
    const std::uint8_t* bytes, std::size_t count,
    std::span<const std::uint8_t, SealedHeader::kKeySize> course_key, SealedKey* out) {
  out->Clear();
  LicensedHeader header;
  const SealedResult parsed = LicensedHeader::Parse(bytes, count, &header);
  if (parsed != SealedResult::kOk) return parsed;
  SealedKeys::Buffer wrap_key;
  SealedKeys::Buffer file_key;
  SealedKeys::Buffer subkey;
  // Here HKDF of the course key, salted with the header's salt, replaces scrypt. The rest of the
  // path matches the password unlock.
  if (!SealedKeys::DeriveSubkey(course_key.data(), header.salt, SealedHeader::kSaltSize,
                                LicensedHeader::kWrapInfo, wrap_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  {
    ChunkCipher wrap;
    if (!wrap.SetKey(wrap_key.bytes)) return SealedResult::kCryptoFailed;
    if (!wrap.Open(0, false, header.wrapped_key, SealedHeader::kKeySize,
                   header.wrapped_key + SealedHeader::kKeySize, file_key.bytes)) {
      return SealedResult::kWrongPassword;
    }
  }
  if (!SealedKeys::DeriveSubkey(file_key.bytes, nullptr, 0, SealedKeys::kHeaderInfo,
                                subkey.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  if (!header.MacMatches(bytes, subkey.bytes)) return SealedResult::kHeaderDamaged;
  if (!SealedKeys::DeriveSubkey(file_key.bytes, header.payload_nonce, SealedHeader::kNonceSize,
                                SealedKeys::kPayloadInfo, subkey.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  // Chunks() gives the chunk layout as a SealedHeader whose data_offset lies past the longer
  // licensed header. Up to LicensedHeader::kMaxSize raw bytes are kept.
  out->header_ = header.Chunks();
  out->header_size_ = header.Size();
  std::memcpy(out->header_bytes_, bytes, header.Size());
  out->chunk_key_.Assign(subkey.bytes, sizeof subkey.bytes);
  return SealedResult::kOk;
}

// Copying is deleted, so a second holder must come from here. Only header_size_ header bytes are
// copied, and the key is copied through SecretBytes::Copy.
SealedKey SealedKey::Copy() const {
  SealedKey copy;
  copy.header_ = header_;
  copy.header_size_ = header_size_;
  std::memcpy(copy.header_bytes_, header_bytes_, header_size_);
  copy.chunk_key_ = chunk_key_.Copy();
  return copy;
}

// An empty key never fits. header_bytes must hold at least header_size() bytes, because exactly
// that many are compared.
bool SealedKey::Fits(const std::uint8_t* header_bytes) const {
  return !empty() && std::memcmp(header_bytes_, header_bytes, header_size_) == 0;
}

}  // namespace clip::container
