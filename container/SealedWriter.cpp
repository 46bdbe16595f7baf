/*
 * Seals media into the chunked format. Prepare draws a random file key, salt and payload nonce,
 * derives the chunk key from the file key and nonce, and keys cipher_. Next, Wrap (password) or
 * WrapForCourse (course key) wraps the file key into header_bytes_, adds the MAC, and clears the
 * file key. Begin runs Prepare followed by Wrap. Chunks are sealed through SealChunks, or through
 * SealChunksWith with a cipher that KeyCipher has set to the chunk key. The chunk key depends only
 * on the file key and the payload nonce, which both wrap forms keep, so either header lets
 * SealedKey derive the same chunk key.
 */
#include "container/SealedWriter.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <cstring>

#include "container/SealedKeys.h"
#include "container/SecretBytes.h"

namespace clip::container {

SealedResult SealedWriter::Prepare(std::uint64_t media_size) {
  // The writer drops its prepared state first, so any failure below leaves it unprepared with no
  // file key.
  prepared_ = false;
  file_key_.Clear();
  // The media-size limit keeps every chunk offset and the file size inside 63 bits.
  if (media_size > SealedHeader::kMaxMediaSize) return SealedResult::kUnsupportedLayout;
  SealedHeader layout;
  layout.media_size = media_size;
  SealedKeys::Buffer file_key;
  SealedKeys::Buffer chunk_key;
  if (RAND_bytes(file_key.bytes, sizeof file_key.bytes) != 1 ||
      RAND_bytes(layout.salt, sizeof layout.salt) != 1 ||
      RAND_bytes(layout.payload_nonce, sizeof layout.payload_nonce) != 1) {
    return SealedResult::kCryptoFailed;
  }
  // This mirrors the chunk-key derivation in SealedKey::Unlock, which is how a reader arrives at
  // the same key.
  if (!SealedKeys::DeriveSubkey(file_key.bytes, layout.payload_nonce, SealedHeader::kNonceSize,
                                SealedKeys::kPayloadInfo, chunk_key.bytes) ||
      !cipher_.SetKey(chunk_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  file_key_.Assign(file_key.bytes, sizeof file_key.bytes);
  chunk_key_.Assign(chunk_key.bytes, sizeof chunk_key.bytes);
  layout_ = layout;
  prepared_ = true;
  return SealedResult::kOk;
}

SealedResult SealedWriter::Wrap(const SecretBytes& password, std::uint8_t log_n) {
  if (password.empty()) return SealedResult::kNoPassword;
  if (log_n < SealedHeader::kMinWriteLogN || log_n > SealedHeader::kMaxReadLogN) {
    return SealedResult::kWorkFactorOutOfRange;
  }
  // After a wrap the file key is cleared, so a second Wrap or WrapForCourse after the same Prepare
  // is turned away by this check.
  if (!prepared_ || file_key_.size() != SealedHeader::kKeySize) return SealedResult::kCryptoFailed;
  // The copy keeps Prepare's salt and payload nonce; only the work factor and the wrapped key are
  // added here.
  SealedHeader header = layout_;
  header.log_n = log_n;
  SealedKeys::Buffer wrap_key;
  SealedKeys::Buffer mac_key;
  if (!SealedKeys::DeriveWrapKey(password.data(), password.size(), header.salt, log_n,
                                 wrap_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  {
    // The wrap key is new for every salt, so the wrap's single nonce 0 is never reused.
    ChunkCipher wrap;
    if (!wrap.SetKey(wrap_key.bytes) ||
        !wrap.Seal(0, false, file_key_.data(), SealedHeader::kKeySize, header.wrapped_key,
                   header.wrapped_key + SealedHeader::kKeySize)) {
      return SealedResult::kCryptoFailed;
    }
  }
  // Write must come before SetMac, because the MAC covers bytes 0..144, which include the digest
  // that Write places.
  header.Write(header_bytes_);
  if (!SealedKeys::DeriveSubkey(file_key_.data(), nullptr, 0, SealedKeys::kHeaderInfo,
                                mac_key.bytes) ||
      !SealedHeader::SetMac(header_bytes_, mac_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  file_key_.Clear();
  header_ = header;
  header_size_ = SealedHeader::kSize;
  return SealedResult::kOk;
}

SealedResult SealedWriter::WrapForCourse(
    std::span<const std::uint8_t, SealedHeader::kKeySize> course_key, std::string_view course,
    std::span<const std::uint8_t, LicensedHeader::kSellerKeySize> seller) {
  if (course.empty() || course.size() > LicensedHeader::kMaxCourseSize) {
    return SealedResult::kUnsupportedLayout;
  }
  if (!prepared_ || file_key_.size() != SealedHeader::kKeySize) return SealedResult::kCryptoFailed;
  LicensedHeader header;
  // The media size and payload nonce are carried over from layout_ so the chunk key from Prepare
  // still applies. The wrap salt below is drawn fresh for this header.
  header.media_size = layout_.media_size;
  std::memcpy(header.payload_nonce, layout_.payload_nonce, sizeof header.payload_nonce);
  std::memcpy(header.seller_key, seller.data(), seller.size());
  header.course.assign(course);
  SealedKeys::Buffer wrap_key;
  SealedKeys::Buffer mac_key;
  if (RAND_bytes(header.salt, sizeof header.salt) != 1 ||
      !SealedKeys::DeriveSubkey(course_key.data(), header.salt, SealedHeader::kSaltSize,
                                LicensedHeader::kWrapInfo, wrap_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  {
    // A random salt makes the wrap key new for every file, so nonce 0 is never reused.
    ChunkCipher wrap;
    if (!wrap.SetKey(wrap_key.bytes) ||
        !wrap.Seal(0, false, file_key_.data(), SealedHeader::kKeySize, header.wrapped_key,
                   header.wrapped_key + SealedHeader::kKeySize)) {
      return SealedResult::kCryptoFailed;
    }
  }
  if (!header.Write(header_bytes_) ||
      !SealedKeys::DeriveSubkey(file_key_.data(), nullptr, 0, SealedKeys::kHeaderInfo,
                                mac_key.bytes) ||
      !header.SetMac(header_bytes_, mac_key.bytes)) {
    return SealedResult::kCryptoFailed;
  }
  file_key_.Clear();
  // Chunks() gives the layout whose data_offset lies past the licensed header, and that offset is
  // where chunk 0 will go.
  header_ = header.Chunks();
  header_size_ = header.Size();
  return SealedResult::kOk;
}

SealedResult SealedWriter::Begin(const SecretBytes& password, std::uint64_t media_size,
                                 std::uint8_t log_n) {
  if (password.empty()) return SealedResult::kNoPassword;
  if (log_n < SealedHeader::kMinWriteLogN || log_n > SealedHeader::kMaxReadLogN) {
    return SealedResult::kWorkFactorOutOfRange;
  }
  // The password and work factor are checked before Prepare, so bad arguments cost no random draws
  // or key derivation.
  const SealedResult prepared = Prepare(media_size);
  return prepared == SealedResult::kOk ? Wrap(password, log_n) : prepared;
}

std::uint32_t SealedWriter::SealedSize(std::uint32_t len) {
  // Chunks are rounded up, with at least one. Example: a length of 0 gives 16, 65536 gives 65552,
  // and 65537 gives 65569.
  const std::uint32_t chunks = len == 0 ? 1 : (len - 1) / SealedHeader::kChunkSize + 1;
  return len + chunks * SealedHeader::kTagSize;
}

bool SealedWriter::KeyCipher(ChunkCipher* cipher) const {
  // Another ChunkCipher can be keyed here, for example for SealChunksWith on another thread,
  // without sharing cipher_.
  return prepared_ && cipher->SetKey(std::span<const std::uint8_t, ChunkCipher::kKeySize>(
                          chunk_key_.data(), ChunkCipher::kKeySize));
}

bool SealedWriter::SealChunks(std::uint64_t first_index, const std::uint8_t* in, std::uint32_t len,
                              std::uint8_t* out, std::uint32_t* out_len) {
  return SealChunksWith(cipher_, first_index, in, len, out, out_len);
}

bool SealedWriter::SealChunksWith(ChunkCipher& cipher, std::uint64_t first_index,
                                  const std::uint8_t* in, std::uint32_t len, std::uint8_t* out,
                                  std::uint32_t* out_len) const {
  *out_len = 0;
  if (!prepared_) return false;
  const std::uint64_t count = layout_.ChunkCount();
  std::uint64_t index = first_index;
  std::uint32_t done = 0;
  // do-while seals at least one chunk, so an empty medium still yields its single empty last chunk
  // with len 0.
  do {
    if (index >= count) return false;
    const std::uint32_t media = layout_.ChunkMediaSize(index);
    // in must cover each chunk whole. Example: with media_size 100000, chunk 1 holds 34464 bytes,
    // so SealChunks(0, in, 100000, ...) sets out_len to 100032, and out must have room for that.
    if (len - done < media) return false;
    const bool last = index + 1 == count;
    if (!cipher.Seal(index, last, in + done, media, out + *out_len, out + *out_len + media)) {
      return false;
    }
    done += media;
    *out_len += media + SealedHeader::kTagSize;
    ++index;
  } while (done < len);
  return true;
}

}  // namespace clip::container
