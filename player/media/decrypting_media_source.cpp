#include "player/media/decrypting_media_source.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "container/SealedHeader.h"

namespace clip::media {

using clip::container::BinaryFile;
using clip::container::kStatusFail;
using clip::container::kStatusInvalidArgument;
using clip::container::kStatusOk;
using clip::container::Status;

std::optional<decrypting_media_source::file_identity> decrypting_media_source::identify(
    const std::string& path) {
  // An embedded NUL would silently shorten the path the system sees.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return file_identity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::uint64_t>(info.st_size)};
}

decrypting_media_source::decrypting_media_source() {
  codec_.emplace();
}

decrypting_media_source::~decrypting_media_source() {
  close_source();
}

bool decrypting_media_source::open_source(const std::string& name, const std::string& path,
                                          std::shared_ptr<const container::SealedKey> key) {
  // The file is identified before it is opened: should it be replaced in between, the next
  // request sees a mismatch and opens again, instead of trusting a file it never checked.
  const std::optional<file_identity> at_path = identify(path);
  if (!at_path) {
    return false;
  }
  // A released source keeps its file open, as long as the path still leads to that file in
  // its size: a file saved again (a new file renamed over the old one) or cut short in place
  // is opened afresh, so that its new bytes and length are served.
  if (file_.IsOpen() && (at_path->device != opened_.device || at_path->inode != opened_.inode ||
                         at_path->size != file_.Size())) {
    file_.Close();
  }
  bool reopened = false;
  if (!file_.IsOpen()) {
    if (file_.Open(path, false) != kStatusOk) {
      file_.Close();  // a failed open may still hold a handle
      return false;
    }
    opened_ = *at_path;
    reopened = true;
  }
  key_ = std::move(key);
  keyframe_index_.set_sealed_key(key_);
  // A sealed file still open was checked against this very key when it was attached; looking
  // again would only read the same header.
  const bool attached = !reopened && sealed_ && sealed_->opened_with(key_.get());
  if (!attached && !read_head()) {
    file_.Close();
    return false;
  }
  finished_.store(false, std::memory_order_release);
  ++ref_count_;
  file_path_ = path;
  name_ = name;
  return true;
}

bool decrypting_media_source::read_head() {
  codec_.emplace();
  sealed_.reset();
  head_length_ = 0;
  if (!file_.Rewind()) {
    return false;
  }
  // Zeroed, and only the bytes really read are offered to the decoder, so the tail of a
  // file shorter than the block can never complete a header.
  std::array<std::uint8_t, kHeadBlockSize> block{};
  std::array<std::uint8_t, kHeadBlockSize> head{};
  std::uint32_t got = 0;
  if (file_.ReadAt(block.data(), kHeadBlockSize, &got, BinaryFile::kCurrentPosition) != kStatusOk) {
    return false;
  }
  if (container::SealedHeader::IsSealed(block.data(), got)) {
    sealed_ = std::make_unique<sealed_media_source>();
    return sealed_->open(file_, key_) == container::SealedResult::kOk;
  }
  const std::uint32_t media_in_head =
      codec_->DecodeHead(block.data(), got, head.data(), kHeadBlockSize, true);
  if (media_in_head == 0) {
    // No header: plain media. A header whose head does not decrypt: a damaged protected file.
    return !codec_->header_valid();
  }
  // The encrypter stores at most 96 media bytes in the head; only a hand-made file has more.
  if (media_in_head > kHeadCacheSize) {
    return false;
  }
  if (!head_cache_) {
    head_cache_ = std::make_unique<std::uint8_t[]>(kHeadCacheSize);
  }
  std::memcpy(head_cache_.get(), head.data(), media_in_head);
  head_length_ = media_in_head;
  return true;
}

void decrypting_media_source::release_user() {
  if (ref_count_ > 0) {
    --ref_count_;
  }
  if (ref_count_ == 0) {
    finished_.store(true, std::memory_order_release);
  }
}

void decrypting_media_source::close_source() {
  finished_.store(false, std::memory_order_release);
  ref_count_ = 0;
  file_.Close();
}

std::uint64_t decrypting_media_source::media_size() const {
  if (sealed_) {
    return sealed_->is_open() ? sealed_->media_size() : 0;
  }
  const std::int64_t delta = codec_->offset_delta();
  const std::uint64_t size = file_.Size();
  if (delta < 0) {
    return size + static_cast<std::uint64_t>(-delta);
  }
  const auto udelta = static_cast<std::uint64_t>(delta);
  return size > udelta ? size - udelta : 0;
}

std::uint64_t decrypting_media_source::available_from(std::uint64_t offset) const {
  if (!file_.IsOpen()) {
    return 0;
  }
  const std::uint64_t size = media_size();
  return size > offset ? size - offset : 0;
}

Status decrypting_media_source::read_at(void* buffer, std::uint32_t length, std::uint64_t offset,
                                        std::uint32_t* count) {
  if (finished_.load(std::memory_order_acquire)) {
    return kStatusFail;
  }
  if (buffer == nullptr) {
    return kStatusInvalidArgument;
  }
  if (sealed_) {
    return sealed_->read_at(buffer, length, offset, count);
  }
  if (codec_->header_valid()) {
    return read_protected(static_cast<std::uint8_t*>(buffer), length, offset, count);
  }
  if (!file_.SeekTo(offset, nullptr)) {
    return kStatusFail;
  }
  // Seek first, then read "here": an explicit offset of 2^32 - 1 would mean "here" anyway.
  return file_.ReadAt(buffer, length, count, BinaryFile::kCurrentPosition);
}

Status decrypting_media_source::read_protected(std::uint8_t* buffer, std::uint32_t length,
                                               std::uint64_t offset, std::uint32_t* count) {
  std::uint32_t taken = 0;
  if (offset < head_length_) {
    taken = std::min(static_cast<std::uint32_t>(head_length_ - offset), length);
    std::memcpy(buffer, head_cache_.get() + offset, taken);
  }
  if (count != nullptr) {
    *count = taken;
  }
  if (taken == length) {
    return kStatusOk;
  }

  const std::int32_t delta = codec_->offset_delta();
  const std::uint64_t media_offset = offset + taken;
  if (delta < 0 || media_offset > std::numeric_limits<std::uint64_t>::max() -
                                      static_cast<std::uint64_t>(delta)) {
    return kStatusFail;
  }
  const std::uint64_t file_offset = media_offset + static_cast<std::uint64_t>(delta);
  if (!file_.SeekTo(file_offset, nullptr)) {
    return kStatusFail;
  }
  std::uint32_t got = 0;
  const Status status =
      file_.ReadAt(buffer + taken, length - taken, &got, BinaryFile::kCurrentPosition);
  if (status != kStatusOk) {
    return status;
  }
  // The file may have shrunk since it was opened: only bytes really read are decoded and
  // counted, and a read that delivers nothing at all is a failure.
  if (got == 0) {
    return taken == 0 ? kStatusFail : kStatusOk;
  }
  if (codec_->DescrambleAtFileOffset(buffer + taken, got, file_offset) == nullptr) {
    return kStatusFail;
  }
  if (count != nullptr) {
    *count = taken + got;
  }
  return kStatusOk;
}

}  // namespace clip::media
