#pragma once
#include <cstdint>

#include "container/ChunkCipher.h"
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
  // Prepare and Wrap in one.
  SealedResult Begin(const SecretBytes& password, std::uint64_t media_size,
                     std::uint8_t log_n = SealedHeader::kDefaultLogN);
  // The header's bytes (SealedHeader::kSize) after a successful Wrap.
  const std::uint8_t* header_bytes() const { return header_bytes_; }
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
  std::uint8_t header_bytes_[SealedHeader::kSize] = {};
  ChunkCipher cipher_;
  SecretBytes file_key_;
  SecretBytes chunk_key_;
  bool prepared_ = false;
};

}  // namespace clip::container
