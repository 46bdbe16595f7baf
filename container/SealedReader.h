#pragma once
#include <cstdint>
#include <memory>

#include "container/ChunkCipher.h"
#include "container/SealedHeader.h"
#include "container/SealedResult.h"

namespace clip::container {

class ByteSource;
class SealedKey;
class SecretBytes;

// Random access to the media of a password-sealed file. Open checks the header with the
// password (scrypt: a fraction of a second) and the file's size against it; reads then
// decrypt whole chunks and hand out only bytes whose tag verified. One reader serves one
// thread at a time; the file it reads must outlive it.
class SealedReader {
 public:
  SealedReader();
  SealedReader(const SealedReader&) = delete;
  SealedReader& operator=(const SealedReader&) = delete;
  // Wipes the decrypted chunk it keeps.
  ~SealedReader();

  // Reads and checks the header of file without a password (for what `info` shows).
  static SealedResult ReadHeader(ByteSource& file, SealedHeader* header);
  // Unlocks the file's header with password (SealedKey::Unlock) and attaches to it.
  SealedResult Open(ByteSource& file, const SecretBytes& password);
  // Checks that file's header is the one key was unlocked from and that the file has the size
  // the header promises; kOk makes the reader ready, anything else leaves it closed. A file
  // with another header answers kNoPassword: key is not its key.
  SealedResult Attach(ByteSource& file, const SealedKey& key);
  // Copies up to length media bytes at offset into buffer; count gets the bytes delivered
  // (fewer only at the end of the media or before a failure). A chunk that fails delivers
  // none of its bytes and its index is kept in failed_chunk.
  SealedResult Read(void* buffer, std::uint32_t length, std::uint64_t offset, std::uint32_t* count);

  // True after a successful Open.
  bool is_open() const { return file_ != nullptr; }
  // The checked header.
  const SealedHeader& header() const { return header_; }
  // Plain media size.
  std::uint64_t media_size() const { return header_.media_size; }
  // Index of the chunk whose read last failed, or, after Attach found the file cut short
  // (kTruncated, kLastChunkMissing), of the chunk the file ends in or before.
  std::uint64_t failed_chunk() const { return failed_chunk_; }

 private:
  // Reads and opens chunk index into out (room for a whole chunk).
  SealedResult ReadChunk(std::uint64_t index, std::uint8_t* out);

  ByteSource* file_ = nullptr;
  SealedHeader header_;
  ChunkCipher cipher_;
  // One sealed chunk as read from the file, and the last chunk opened.
  std::unique_ptr<std::uint8_t[]> sealed_;
  std::unique_ptr<std::uint8_t[]> plain_;
  std::uint64_t plain_index_ = 0;
  bool plain_valid_ = false;
  std::uint64_t failed_chunk_ = 0;
};

}  // namespace clip::container
