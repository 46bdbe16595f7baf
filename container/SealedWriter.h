#pragma once
#include <cstdint>

#include <span>
#include <string_view>

#include "container/ChunkCipher.h"
#include "container/LicensedHeader.h"
#include "container/SealedHeader.h"
#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {

// Seals media of a known size under a password. Prepare makes the random file key and
// nonce and keys the chunk cipher, so the chunks can be sealed (in any order, each alone)
// while Wrap runs scrypt on another thread and lays out the header; the chunks are written
// after the header in index order. The file key lives only from Prepare to Wrap; the chunk
// key only in the ciphers' contexts.
class SealedWriter {
 public:
  SealedWriter() = default;
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  // Makes the file key, salt and payload nonce for media_size bytes and keys the chunk
  // cipher: SealChunks works from here on.
  SealedResult Prepare(std::uint64_t media_size);
  // Wraps the file key under password (not empty) at a work factor of 2^log_n (at least
  // SealedHeader::kMinWriteLogN), lays out the header and wipes the file key. Once, after
  // Prepare; it may run beside SealChunks and SealChunksWith, on another thread.
  SealedResult Wrap(const SecretBytes& password, std::uint8_t log_n = SealedHeader::kDefaultLogN);
  // Instead of Wrap, for licensed playback (version 3): wraps the file key under course_key,
  // lays out a header naming course and the seller's public key, and wipes the file key.
  SealedResult WrapForCourse(std::span<const std::uint8_t, SealedHeader::kKeySize> course_key,
                             std::string_view course,
                             std::span<const std::uint8_t, LicensedHeader::kSellerKeySize> seller);
  // Prepare and Wrap in one.
  SealedResult Begin(const SecretBytes& password, std::uint64_t media_size,
                     std::uint8_t log_n = SealedHeader::kDefaultLogN);
  // The header's bytes (header_size() of them) after a successful Wrap or WrapForCourse.
  const std::uint8_t* header_bytes() const { return header_bytes_; }
  // Bytes of the header: SealedHeader::kSize after Wrap, more after WrapForCourse.
  std::size_t header_size() const { return header_size_; }
  // The header's fields after a successful Wrap.
  const SealedHeader& header() const { return header_; }

  // Seals the media of the chunks from first_index on: in holds len media bytes, whole
  // chunks except at the end of the media; out gets each chunk followed by its tag (room
  // for len + one tag per chunk). out_len gets the bytes placed. False on a length that
  // does not fit the chunk layout or a cipher failure.
  bool SealChunks(std::uint64_t first_index, const std::uint8_t* in, std::uint32_t len,
                  std::uint8_t* out, std::uint32_t* out_len);
  // Keys cipher with the chunk key, so that a second thread can seal other chunks at the same
  // time through SealChunksWith; false before a successful Prepare.
  bool KeyCipher(ChunkCipher* cipher) const;
  // SealChunks through cipher (keyed by KeyCipher) instead of the writer's own.
  bool SealChunksWith(ChunkCipher& cipher, std::uint64_t first_index, const std::uint8_t* in,
                      std::uint32_t len, std::uint8_t* out, std::uint32_t* out_len) const;
  // Sealed bytes for len media bytes starting at a chunk boundary.
  static std::uint32_t SealedSize(std::uint32_t len);

 private:
  // What the chunks need (media size, payload nonce), fixed by Prepare: the sealing threads
  // read it while Wrap fills in header_.
  SealedHeader layout_;
  SealedHeader header_;
  std::uint8_t header_bytes_[LicensedHeader::kMaxSize] = {};
  std::size_t header_size_ = SealedHeader::kSize;
  ChunkCipher cipher_;
  SecretBytes file_key_;
  SecretBytes chunk_key_;
  bool prepared_ = false;
};

}  // namespace clip::container
