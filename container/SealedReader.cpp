/*
 * Gives random read access to a sealed file's media. Open unlocks a SealedKey and hands it to
 * Attach. Attach accepts the file only when its leading header_size() bytes equal those the key
 * was unlocked from and its size matches what the header promises, and then keys cipher_. Read
 * splits a media range by chunk. A whole chunk is decrypted straight into the caller's buffer; a
 * partial one is decrypted into plain_, which caches the last chunk opened so that neighbouring
 * small reads do not decrypt it again. ReadChunk fetches one sealed chunk into sealed_ and opens
 * it with its index and a flag telling whether it is the last chunk.
 */
#include "container/SealedReader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "container/ByteSource.h"
#include "container/LicensedHeader.h"
#include "container/SealedKey.h"

namespace clip::container {

namespace {

constexpr std::uint32_t kSealedChunk = SealedHeader::kChunkSize + SealedHeader::kTagSize;

}  // namespace

// Both buffers live on the heap: sealed_ holds 65552 bytes (a chunk plus its tag) and plain_ holds
// 65536.
SealedReader::SealedReader()
    : sealed_(new std::uint8_t[kSealedChunk]), plain_(new std::uint8_t[SealedHeader::kChunkSize]) {}

SealedReader::~SealedReader() {
  OPENSSL_cleanse(plain_.get(), SealedHeader::kChunkSize);
}

SealedResult SealedReader::ReadHeader(ByteSource& file, SealedHeader* header) {
  std::uint8_t bytes[SealedHeader::kSize];
  std::uint32_t got = 0;
  if (file.ReadBytes(bytes, sizeof bytes, &got, 0) != kStatusOk) return SealedResult::kIoFailed;
  if (got < sizeof bytes) {
    return SealedHeader::IsSealed(bytes, got) ? SealedResult::kHeaderTruncated
                                              : SealedResult::kNotSealed;
  }
  return SealedHeader::Parse(bytes, header);
}

SealedResult SealedReader::Open(ByteSource& file, const SecretBytes& password) {
  file_ = nullptr;
  SealedKey key;
  const SealedResult unlocked = SealedKey::Unlock(file, password, &key);
  return unlocked == SealedResult::kOk ? Attach(file, key) : unlocked;
}

SealedResult SealedReader::Attach(ByteSource& file, const SealedKey& key) {
  file_ = nullptr;
  plain_valid_ = false;
  // Room for the longest header of either kind; the key says how long its own is.
  std::uint8_t bytes[LicensedHeader::kMaxSize] = {};
  std::uint32_t got = 0;
  if (file.ReadBytes(bytes, key.header_size(), &got, 0) != kStatusOk) {
    return SealedResult::kIoFailed;
  }
  if (got < key.header_size()) {
    return SealedHeader::IsSealed(bytes, got) || LicensedHeader::IsLicensed(bytes, got)
               ? SealedResult::kHeaderTruncated
               : SealedResult::kNotSealed;
  }
  // For a header that does not match, the answer is kNoPassword unless a password header fails its
  // own parse, in which case that parse error is reported instead.
  if (!key.Fits(bytes)) {
    if (LicensedHeader::IsLicensed(bytes, got)) return SealedResult::kNoPassword;
    SealedHeader header;
    const SealedResult parsed = SealedHeader::Parse(bytes, &header);
    return parsed == SealedResult::kOk ? SealedResult::kNoPassword : parsed;
  }
  // The header is trusted from here on, so its media size tells what the file must hold.
  const SealedHeader& header = key.header();
  const std::uint64_t expected = header.FileSize();
  const std::uint64_t size = file.Size();
  // Trailing bytes are tested first, then a file too short for its header, then a short body.
  if (size > expected) return SealedResult::kTrailingBytes;
  if (size < header.data_offset) return SealedResult::kHeaderTruncated;
  // Example with data_offset 176: a size of 176 + 2 * 65552 + 100 gives chunk 2 with remainder
  // 100, so kTruncated. A size of exactly 176 + 2 * 65552 gives chunk 2 with remainder 0, so
  // kLastChunkMissing.
  if (size < expected) {
    // The chunk the file ends in (or before) is the one named in messages.
    failed_chunk_ = (size - header.data_offset) / kSealedChunk;
    return (size - header.data_offset) % kSealedChunk == 0 ? SealedResult::kLastChunkMissing
                                                           : SealedResult::kTruncated;
  }
  // file_ is set only after every check has passed, so any failure leaves is_open() false.
  if (!cipher_.SetKey(key.chunk_key())) return SealedResult::kCryptoFailed;
  header_ = header;
  file_ = &file;
  return SealedResult::kOk;
}

SealedResult SealedReader::ReadChunk(std::uint64_t index, std::uint8_t* out) {
  const std::uint32_t media = header_.ChunkMediaSize(index);
  const std::uint32_t sealed = media + SealedHeader::kTagSize;
  std::uint32_t got = 0;
  if (file_->ReadBytes(sealed_.get(), sealed, &got, header_.ChunkOffset(index)) != kStatusOk) {
    failed_chunk_ = index;
    return SealedResult::kIoFailed;
  }
  if (got != sealed) {
    failed_chunk_ = index;
    return SealedResult::kTruncated;
  }
  // The index and the last flag go to the cipher together with the chunk bytes.
  const bool last = index + 1 == header_.ChunkCount();
  if (!cipher_.Open(index, last, sealed_.get(), media, sealed_.get() + media, out)) {
    failed_chunk_ = index;
    return SealedResult::kChunkDamaged;
  }
  return SealedResult::kOk;
}

SealedResult SealedReader::Read(void* buffer, std::uint32_t length, std::uint64_t offset,
                                std::uint32_t* count) {
  *count = 0;
  // A reader that is not open answers kNotSealed with a count of 0.
  if (file_ == nullptr) return SealedResult::kNotSealed;
  if (offset >= header_.media_size) return SealedResult::kOk;
  // Example: offset 65000 with length 1000 in a long medium. Chunk 0 gives 536 bytes from skip
  // 65000 through plain_. Chunk 1 then gives the remaining 464 bytes from skip 0, again through
  // plain_, because that chunk is only partly wanted.
  const std::uint64_t end = std::min<std::uint64_t>(header_.media_size, offset + length);
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint64_t at = offset;
  while (at < end) {
    const std::uint64_t index = at / SealedHeader::kChunkSize;
    const std::uint64_t chunk_start = index * SealedHeader::kChunkSize;
    const std::uint32_t media = header_.ChunkMediaSize(index);
    const std::uint32_t skip = static_cast<std::uint32_t>(at - chunk_start);
    const std::uint32_t take =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(media - skip, end - at));
    // A whole chunk that is already cached is copied from plain_ rather than decrypted a second
    // time.
    if (skip == 0 && take == media && !(plain_valid_ && plain_index_ == index)) {
      // A whole chunk goes straight to the caller; a failure wipes what it wrote.
      const SealedResult result = ReadChunk(index, out);
      if (result != SealedResult::kOk) return result;
    } else {
      if (!(plain_valid_ && plain_index_ == index)) {
        // The cache is marked invalid before plain_ is refilled, since a failed ReadChunk may
        // already have overwritten it.
        plain_valid_ = false;
        const SealedResult result = ReadChunk(index, plain_.get());
        if (result != SealedResult::kOk) return result;
        plain_index_ = index;
        plain_valid_ = true;
      }
      std::memcpy(out, plain_.get() + skip, take);
    }
    out += take;
    at += take;
    *count += take;
  }
  return SealedResult::kOk;
}

}  // namespace clip::container
