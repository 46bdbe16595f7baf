#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "container/SealedResult.h"

namespace clip::container {
class SealedKey;
}

namespace clip::encrypt {

// Turns a whole password-sealed file back into plain media. Every chunk is authenticated
// before a byte of it is written, and the target takes its name only once the whole media
// is written: a damaged chunk, a stop or any failure leaves no output behind.
class SealedFileDecrypter {
 public:
  // Media bytes read and written per step.
  static constexpr std::uint32_t kBlockSize = 1u << 20;

  // Writes the media of source, opened with key, into target; kOk once target is in place.
  container::SealedResult DecryptFile(const std::string& source, const std::string& target,
                                      const container::SealedKey& key);
  // Asked before every block; true stops the decryption (DecryptFile then answers kIoFailed
  // and stopped() is true).
  void SetStopRequested(std::function<bool()> stop_requested) {
    stop_requested_ = std::move(stop_requested);
  }
  // True when the last DecryptFile ended on a stop request.
  bool stopped() const { return stopped_; }
  // Media offset of the chunk that failed authentication (after kChunkDamaged), or of the
  // chunk the file ends in or before (after kTruncated, kLastChunkMissing).
  std::uint64_t damaged_offset() const { return damaged_offset_; }

 private:
  std::function<bool()> stop_requested_;
  bool stopped_ = false;
  std::uint64_t damaged_offset_ = 0;
};

}  // namespace clip::encrypt
