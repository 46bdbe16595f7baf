/*
 * Serves any file as media through one interface. Open probes the first 256 bytes, then either
 * attaches a SealedReader for password-sealed and licensed files or decodes a version 1 head into
 * a small cache. Read dispatches on that probe: to sealed chunks, to version 1 (head cache first,
 * then descrambled file bytes), or to raw source bytes. source_ is set only when Open returns kOk,
 * so every Read after a failed Open fails.
 */
#include "container/ProtectedReader.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "container/ByteSource.h"
#include "container/LicensedHeader.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"

namespace clip::container {

ProtectedReader::ProtectedReader() {
  // Engaged from construction, so header_valid and offset_delta can be asked before any Open.
  codec_.emplace();
}

ProtectedReader::~ProtectedReader() {
  // The cache held decrypted head bytes, so it is wiped before its memory is freed.
  if (head_cache_) OPENSSL_cleanse(head_cache_.get(), kHeadCacheSize);
}

SealedResult ProtectedReader::Open(ByteSource& source, KeySource keys) {
  // A fresh codec on every Open, so no keystream from the previous file's head survives.
  Close();
  codec_.emplace();
  damage_found_ = false;
  sealed_result_ = SealedResult::kOk;
  // Zeroed, and only the bytes really read are offered to the decoder, so the tail of a
  // file shorter than the block can never complete a header.
  std::array<std::uint8_t, kHeadBlockSize> block{};
  std::uint32_t got = 0;
  if (source.ReadBytes(block.data(), kHeadBlockSize, &got, 0) != kStatusOk) {
    return SealedResult::kIoFailed;
  }
  probe_ = ProtectedProbe::Of(block.data(), got);
  SealedResult opened = SealedResult::kOk;
  if (probe_.is_chunked()) {
    if (!sealed_) sealed_ = std::make_unique<SealedReader>();
    // Without a key, the licensed header is still parsed, so a damaged or truncated header reports
    // its own result; only a well-formed one becomes kNoLicense.
    if (!keys.sealed_key() && probe_.kind == ProtectedKind::kLicensed) {
      // A long course name makes the header longer than the block read above.
      std::array<std::uint8_t, LicensedHeader::kMaxSize> bytes{};
      std::uint32_t header_got = 0;
      LicensedHeader header;
      opened = source.ReadBytes(bytes.data(), LicensedHeader::kMaxSize, &header_got, 0) != kStatusOk
                   ? SealedResult::kIoFailed
                   : LicensedHeader::Parse(bytes.data(), header_got, &header);
      if (opened == SealedResult::kOk) opened = SealedResult::kNoLicense;
    } else if (!keys.sealed_key()) {
      SealedHeader header;
      // The same for a password-sealed header: kOk from the header check becomes kNoPassword.
      opened = SealedReader::ReadHeader(source, &header);
      if (opened == SealedResult::kOk) opened = SealedResult::kNoPassword;
    } else {
      opened = sealed_->Attach(source, *keys.sealed_key());
      // Holding the shared key keeps it alive, so opened_with compares against the very object in
      // use.
      if (opened == SealedResult::kOk) key_ = keys.sealed_key();
    }
    sealed_result_ = opened;
  } else {
    // Plain media and unknown versions also come through here; reads decode only when the codec
    // found a valid header.
    opened = OpenVersion1(block.data(), got);
  }
  if (opened == SealedResult::kOk) source_ = &source;
  return opened;
}

SealedResult ProtectedReader::OpenVersion1(std::uint8_t* block, std::uint32_t got) {
  std::array<std::uint8_t, kHeadBlockSize> head{};
  const std::uint32_t media_in_head =
      codec_->DecodeHead(block, got, head.data(), kHeadBlockSize, true);
  if (media_in_head == 0) {
    // No header: plain media. A header whose head does not decrypt: a damaged protected file.
    return codec_->header_valid() ? SealedResult::kHeaderDamaged : SealedResult::kOk;
  }
  // The encrypter stores at most 96 media bytes in the head; only a hand-made file has more.
  if (media_in_head > kHeadCacheSize) {
    OPENSSL_cleanse(head.data(), head.size());
    return SealedResult::kHeaderDamaged;
  }
  // Allocated once and reused across Opens.
  if (!head_cache_) head_cache_ = std::make_unique<std::uint8_t[]>(kHeadCacheSize);
  std::memcpy(head_cache_.get(), head.data(), media_in_head);
  OPENSSL_cleanse(head.data(), head.size());
  head_length_ = media_in_head;
  return SealedResult::kOk;
}

void ProtectedReader::Close() {
  source_ = nullptr;
  key_.reset();
  head_length_ = 0;
}

std::uint64_t ProtectedReader::media_size() const {
  if (probe_.is_chunked()) {
    return source_ != nullptr ? sealed_->media_size() : 0;
  }
  if (source_ == nullptr) return 0;
  // Example: a 1000-byte file with delta 64 gives 936. A delta at or above the file size gives 0
  // rather than wrapping.
  const std::int64_t delta = codec_->offset_delta();
  const std::uint64_t size = source_->Size();
  if (delta < 0) return size + static_cast<std::uint64_t>(-delta);
  const auto udelta = static_cast<std::uint64_t>(delta);
  return size > udelta ? size - udelta : 0;
}

std::uint64_t ProtectedReader::damaged_offset() const {
  // Example: a failure in chunk 3 gives media offset 3 * 65536 = 196608.
  return probe_.is_chunked() ? sealed_->failed_chunk() * SealedHeader::kChunkSize : 0;
}

Status ProtectedReader::Read(void* buffer, std::uint32_t length, std::uint64_t offset,
                             std::uint32_t* count) {
  // count is zeroed first, so every early return reports 0 bytes.
  if (count != nullptr) *count = 0;
  if (source_ == nullptr) return kStatusFail;
  if (buffer == nullptr) return kStatusInvalidArgument;
  if (probe_.is_chunked()) return ReadSealed(buffer, length, offset, count);
  if (codec_->header_valid()) {
    return ReadVersion1(static_cast<std::uint8_t*>(buffer), length, offset, count);
  }
  return source_->ReadBytes(buffer, length, count, offset);
}

Status ProtectedReader::ReadSealed(void* buffer, std::uint32_t length, std::uint64_t offset,
                                   std::uint32_t* count) {
  std::uint32_t got = 0;
  // The result is kept so that sealed_result() can explain the last failure.
  sealed_result_ = sealed_->Read(buffer, length, offset, &got);
  if (count != nullptr) *count = got;
  switch (sealed_result_) {
    case SealedResult::kOk:
      // As for version 1: a read that delivers nothing is a failure.
      return got == 0 && length > 0 ? kStatusFail : kStatusOk;
    case SealedResult::kChunkDamaged:
      // Stays set until the next Open clears it.
      damage_found_ = true;
      return kStatusDataDamaged;
    default:
      return kStatusFail;
  }
}

Status ProtectedReader::ReadVersion1(std::uint8_t* buffer, std::uint32_t length,
                                     std::uint64_t offset, std::uint32_t* count) {
  std::uint32_t taken = 0;
  if (offset < head_length_) {
    // Example: with head_length_ 96, offset 90 and length 20, 6 bytes come from the head cache and
    // the other 14 from media offset 96.
    taken = std::min(static_cast<std::uint32_t>(head_length_ - offset), length);
    std::memcpy(buffer, head_cache_.get() + offset, taken);
  }
  if (count != nullptr) *count = taken;
  if (taken == length) return kStatusOk;

  const std::int32_t delta = codec_->offset_delta();
  const std::uint64_t media_offset = offset + taken;
  // A negative delta is refused here, and file_offset is kept from wrapping past 2^64.
  if (delta < 0 || media_offset > std::numeric_limits<std::uint64_t>::max() -
                                      static_cast<std::uint64_t>(delta)) {
    return kStatusFail;
  }
  const std::uint64_t file_offset = media_offset + static_cast<std::uint64_t>(delta);
  std::uint32_t got = 0;
  const Status status = source_->ReadBytes(buffer + taken, length - taken, &got, file_offset);
  if (status != kStatusOk) return status;
  // The file may have shrunk since it was opened: only bytes really read are decoded and
  // counted, and a read that delivers nothing at all is a failure.
  if (got == 0) return taken == 0 ? kStatusFail : kStatusOk;
  // The codec decodes by file offset, so the bytes must be descrambled with the same file_offset
  // they were read from.
  if (codec_->DescrambleAtFileOffset(buffer + taken, got, file_offset) == nullptr) {
    return kStatusFail;
  }
  // Source bytes are counted only after descrambling succeeds; on any failure above, count keeps
  // just the head bytes.
  if (count != nullptr) *count = taken + got;
  return kStatusOk;
}

}  // namespace clip::container
