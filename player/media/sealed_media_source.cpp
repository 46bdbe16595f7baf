/*
 * Wraps SealedReader so the media layer reads a sealed file through a key unlocked beforehand,
 * mapping reader results to container statuses. Each open and read stores its result in last_,
 * which last_result reports. A damaged chunk also sets damage_found_, which only open clears.
 */
#include "player/media/sealed_media_source.h"

#include <utility>

#include "container/SealedHeader.h"
#include "container/SealedKey.h"

namespace clip::media {

using clip::container::SealedHeader;
using clip::container::SealedResult;
using clip::container::Status;

SealedResult sealed_media_source::open(container::BinaryFile& file,
                                       std::shared_ptr<const container::SealedKey> key) {
  key_.reset();
  damage_found_ = false;
  if (!key) {
    container::SealedHeader header;
    last_ = container::SealedReader::ReadHeader(file, &header);
    // Without a key, a readable header still ends in kNoPassword, so only a bad header reports its
    // own error.
    if (last_ == SealedResult::kOk) last_ = SealedResult::kNoPassword;
    return last_;
  }
  last_ = reader_.Attach(file, *key);
  if (last_ == SealedResult::kOk) key_ = std::move(key);
  return last_;
}

Status sealed_media_source::read_at(void* buffer, std::uint32_t length, std::uint64_t offset,
                                    std::uint32_t* count) {
  std::uint32_t got = 0;
  last_ = reader_.Read(buffer, length, offset, &got);
  if (count != nullptr) *count = got;
  switch (last_) {
    case SealedResult::kOk:
      // As for a protected file of version 1: a read that delivers nothing is a failure.
      return got == 0 && length > 0 ? container::kStatusFail : container::kStatusOk;
    case SealedResult::kChunkDamaged:
      damage_found_ = true;
      return container::kStatusDataDamaged;
    default:
      return container::kStatusFail;
  }
}

std::uint64_t sealed_media_source::damaged_offset() const {
  // Chunk index times chunk size: failed chunk 3 gives media offset 3 * kChunkSize.
  return reader_.failed_chunk() * SealedHeader::kChunkSize;
}

}  // namespace clip::media
