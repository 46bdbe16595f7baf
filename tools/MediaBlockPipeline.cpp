#include "tools/MediaBlockPipeline.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace clip::tool {

using clip::container::kStatusFail;
using clip::container::kStatusOk;
using clip::container::Status;
using clip::media::decrypting_media_source;

MediaBlockPipeline::MediaBlockPipeline(std::string path, std::uint64_t start, std::uint64_t length,
                                       std::uint64_t file_delta,
                                       std::shared_ptr<const container::SealedKey> key)
    : path_(std::move(path)),
      key_(std::move(key)),
      start_(start),
      end_(start + length),
      // The first block is short by the distance of start past a file block boundary.
      lead_((start + file_delta) % kBlockBytes),
      block_count_(length == 0 ? 0 : (length + lead_ + kBlockBytes - 1) / kBlockBytes) {}

MediaBlockPipeline::~MediaBlockPipeline() {
  {
    const std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& reader : readers_) reader.join();
}

std::uint64_t MediaBlockPipeline::BlockStart(std::uint64_t index) const {
  return index == 0 ? start_ : start_ + (index * kBlockBytes - lead_);
}

bool MediaBlockPipeline::Start() {
  for (std::size_t i = 0; i < kReaders; ++i) {
    auto source = std::make_unique<decrypting_media_source>();
    if (!source->open_source("cat", path_, key_)) {
      remote_error_ = source->remote_error();
      open_result_ = source->sealed_result();
      open_chunk_offset_ = source->damaged_offset();
      return false;
    }
    // Readers of an http(s) address each have their own connection: should the file be
    // replaced on the server between their opening, their blocks would mix two files.
    if (!sources_.empty() && source->remote_identity() != sources_.front()->remote_identity()) {
      remote_error_ = "the file changed on the server while it was opened";
      return false;
    }
    sources_.push_back(std::move(source));
  }
  for (Slot& slot : slots_) {
    slot.buffer.reset(new (std::nothrow) std::uint8_t[kBlockBytes]);
    if (!slot.buffer) return false;
  }
  try {
    for (std::size_t i = 0; i < kReaders; ++i) readers_.emplace_back([this, i] { Read(i); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void MediaBlockPipeline::Read(std::size_t reader) {
  decrypting_media_source& source = *sources_[reader];
  // Reader r takes blocks r, r + kReaders, ...; block b always goes to slot b % kSlots.
  for (std::uint64_t block = reader; block < block_count_; block += kReaders) {
    Slot& slot = slots_[block % kSlots];
    {
      std::unique_lock guard(lock_);
      // The slot is free once the writer has taken the block kSlots before this one.
      changed_.wait(guard, [&] { return stopping_ || (!slot.filled && next_ + kSlots > block); });
      if (stopping_) return;
    }
    const std::uint64_t from = BlockStart(block);
    const auto want = static_cast<std::uint32_t>(std::min(BlockStart(block + 1), end_) - from);
    std::uint32_t got = 0;
    Status status = source.read_at(slot.buffer.get(), want, from, &got);
    // The size was taken at opening; a file cut short since then ends early.
    if (status == kStatusOk && got != want) status = kStatusFail;
    {
      const std::lock_guard guard(lock_);
      slot.block = block;
      slot.size = got;
      slot.status = status;
      slot.damaged_offset = source.damaged_offset();
      if (status != kStatusOk && remote_error_.empty()) remote_error_ = source.remote_error();
      slot.filled = true;
    }
    changed_.notify_all();
    if (status != kStatusOk) return;
  }
}

MediaBlockPipeline::Block MediaBlockPipeline::Next() {
  std::unique_lock guard(lock_);
  if (failed_ != kStatusOk) return {nullptr, 0, failed_, damaged_offset_};
  if (next_ > 0) {
    // The block handed out last time has been written: its slot may be refilled.
    slots_[(next_ - 1) % kSlots].filled = false;
    changed_.notify_all();
  }
  if (next_ >= block_count_) return {};
  Slot& slot = slots_[next_ % kSlots];
  changed_.wait(guard, [&] { return slot.filled && slot.block == next_; });
  ++next_;
  if (slot.status != kStatusOk) {
    // The reader that failed has stopped; the blocks after this one would never come.
    failed_ = slot.status;
    damaged_offset_ = slot.damaged_offset;
    return {nullptr, 0, failed_, damaged_offset_};
  }
  return {slot.buffer.get(), slot.size, kStatusOk};
}

}  // namespace clip::tool
