#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "container/Status.h"
#include "player/media/decrypting_media_source.h"

namespace clip::tool {

// Reads a range of plain media in consecutive blocks on two threads and hands the blocks
// out in order. Each thread reads and decodes through a player source of its own (a
// source shares one file position, so it serves one thread only); while one block is
// being written out, the next ones are already read and decoded.
class MediaBlockPipeline {
 public:
  // Media bytes per block.
  static constexpr std::uint32_t kBlockBytes = 1u << 20;
  // Threads reading and decoding.
  static constexpr std::size_t kReaders = 2;
  // Blocks in flight: two per reader, so each reads one while the other is written out.
  static constexpr std::size_t kSlots = 2 * kReaders;

  // One block handed out: its bytes, or the status of the read that failed.
  struct Block {
    // The block's bytes; valid until the next call of Next.
    const std::uint8_t* data = nullptr;
    // Bytes in the block; 0 at the end of the range or when the read failed.
    std::uint32_t size = 0;
    // 0, or why the block could not be read.
    container::Status status = container::kStatusOk;
    // With status kStatusDataDamaged: media offset of the chunk that failed.
    std::uint64_t damaged_offset = 0;
  };

  // Media from start, length bytes (already clamped to the media), of the file at path.
  // file_delta is the file offset minus the media offset of the body (0 for plain files):
  // blocks end on block boundaries of the file, since aligned copies from the page cache
  // are faster.
  // key opens a password-sealed file.
  MediaBlockPipeline(std::string path, std::uint64_t start, std::uint64_t length,
                     std::uint64_t file_delta,
                     std::shared_ptr<const container::SealedKey> key = nullptr);
  MediaBlockPipeline(const MediaBlockPipeline&) = delete;
  MediaBlockPipeline& operator=(const MediaBlockPipeline&) = delete;
  // Stops the readers and waits for them.
  ~MediaBlockPipeline();

  // Opens a source for every reader and starts them; false when the file cannot be read.
  bool Start();
  // After Start failed on a password-sealed file: why its source refused it (kOk for any
  // other file), and the media offset of the chunk concerned.
  container::SealedResult open_result() const { return open_result_; }
  std::uint64_t open_chunk_offset() const { return open_chunk_offset_; }
  // For an http(s) address: why it could not be opened or read (empty otherwise). Read it
  // after Start failed or Next returned a failure.
  std::string remote_error() const {
    const std::lock_guard guard(lock_);
    return remote_error_;
  }
  // The next block in order (waits for it); size 0 with status 0 at the end. After a
  // failed block every later call returns the same failure.
  Block Next();

 private:
  struct Slot {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::uint64_t block = 0;
    bool filled = false;
    std::uint32_t size = 0;
    container::Status status = container::kStatusOk;
    std::uint64_t damaged_offset = 0;
  };

  // Media offset where block index begins (the first block may be short).
  std::uint64_t BlockStart(std::uint64_t index) const;
  void Read(std::size_t reader);

  std::string path_;
  std::shared_ptr<const container::SealedKey> key_;
  std::uint64_t start_;
  std::uint64_t end_;
  std::uint64_t lead_;
  std::uint64_t block_count_;
  std::vector<std::unique_ptr<media::decrypting_media_source>> sources_;
  std::vector<std::thread> readers_;
  mutable std::mutex lock_;
  std::condition_variable changed_;
  Slot slots_[kSlots];
  std::uint64_t next_ = 0;
  container::Status failed_ = container::kStatusOk;
  std::uint64_t damaged_offset_ = 0;
  container::SealedResult open_result_ = container::SealedResult::kOk;
  std::uint64_t open_chunk_offset_ = 0;
  std::string remote_error_;
  bool stopping_ = false;
};

}  // namespace clip::tool
