#pragma once
#include <cstdint>

#include "container/ChunkCipher.h"
#include "container/SealedHeader.h"
#include "container/SealedResult.h"
#include "container/SecretBytes.h"

namespace clip::container {

// Seals media of a known size under a password: Begin makes the random file key, salt
// and nonce, runs scrypt and lays out the header; the chunks are then sealed in any order
// (each alone), and written after the header in index order. The file key lives only
// inside Begin; the chunk key only in the cipher's context.
class SealedWriter {
 public:
  SealedWriter() = default;
  SealedWriter(const SealedWriter&) = delete;
  SealedWriter& operator=(const SealedWriter&) = delete;

  // Prepares the header for media_size bytes sealed with password (not empty) at a work
  // factor of 2^log_n (at least SealedHeader::kMinWriteLogN).
  SealedResult Begin(const SecretBytes& password, std::uint64_t media_size,
                     std::uint8_t log_n = SealedHeader::kDefaultLogN);
  // The header's bytes (SealedHeader::kSize) after a successful Begin.
  const std::uint8_t* header_bytes() const { return header_bytes_; }
  // The header's fields.
  const SealedHeader& header() const { return header_; }

  // Seals the media of the chunks from first_index on: in holds len media bytes, whole
  // chunks except at the end of the media; out gets each chunk followed by its tag (room
  // for len + one tag per chunk). out_len gets the bytes placed. False on a length that
  // does not fit the chunk layout or a cipher failure.
  bool SealChunks(std::uint64_t first_index, const std::uint8_t* in, std::uint32_t len,
                  std::uint8_t* out, std::uint32_t* out_len);
  // Keys cipher with the chunk key, so that a second thread can seal other chunks at the same
  // time through SealChunksWith; false before a successful Begin.
  bool KeyCipher(ChunkCipher* cipher) const;
  // SealChunks through cipher (keyed by KeyCipher) instead of the writer's own.
  bool SealChunksWith(ChunkCipher& cipher, std::uint64_t first_index, const std::uint8_t* in,
                      std::uint32_t len, std::uint8_t* out, std::uint32_t* out_len) const;
  // Sealed bytes for len media bytes starting at a chunk boundary.
  static std::uint32_t SealedSize(std::uint32_t len);

 private:
  SealedHeader header_;
  std::uint8_t header_bytes_[SealedHeader::kSize] = {};
  ChunkCipher cipher_;
  SecretBytes chunk_key_;
  bool ready_ = false;
};

}  // namespace clip::container
