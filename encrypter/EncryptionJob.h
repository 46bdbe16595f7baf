#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "container/ContainerCodec.h"
#include "container/SecretBytes.h"
#include "encrypter/ChunkEncoder.h"
#include "encrypter/EncryptStatus.h"

namespace clip::container {
class BinaryFile;
}

namespace clip::encrypt {

class ReplacementFile;

// Writes the protected copy of one source file ("<source>.frmv") on a worker thread.
// The UI observes it only through three 32-bit values: progress, status and the cancel
// flag, each written by one side and read by the other without a lock. The protected
// file is written under a temporary name and takes the target's name only when whole.
class EncryptionJob {
 public:
  // Capacity of the input buffer: the body key plus one chunk of source bytes.
  static constexpr std::uint32_t kInputBufferSize = 0x500000;
  // Capacity of the output buffer: the first chunk grows by the header and DES padding.
  static constexpr std::uint32_t kOutputBufferSize = 0x500400;
  // Source bytes per chunk: 5,242,848, so the first chunk fills the input buffer exactly.
  static constexpr std::uint32_t kChunkSize =
      kInputBufferSize - container::ContainerCodec::kBodyKeySize;
  // Makes the encoder for one run; tests hand in their own.
  using EncoderFactory = std::function<std::unique_ptr<ChunkEncoder>()>;

  // A job that encodes with the container codec unless make_encoder says otherwise.
  explicit EncryptionJob(EncoderFactory make_encoder = {});
  EncryptionJob(const EncryptionJob&) = delete;
  EncryptionJob& operator=(const EncryptionJob&) = delete;
  // Asks a running worker to stop and waits for it, so the job never outlives its state.
  ~EncryptionJob();

  // The file to protect; set before Start.
  void SetSourcePath(std::string path) { source_path_ = std::move(path); }
  // The file being protected.
  const std::string& SourcePath() const { return source_path_; }
  // Where the protected copy goes; set before Start. Empty: TargetPathFor(source).
  void SetTargetPath(std::string path) { target_path_ = std::move(path); }
  // The protected file this job writes.
  std::string TargetPath() const {
    return target_path_.empty() ? TargetPathFor(source_path_) : target_path_;
  }
  // Seals with this password (version 2) instead of writing version 1; set before Start.
  // An empty password means version 1.
  void SetPassword(container::SecretBytes password) { password_ = std::move(password); }
  // Seals for licensed playback (version 3) instead: the file key wrapped under course_key
  // (32 bytes), the header naming course and the seller's public key; set before Start.
  void SetCourse(std::string course, container::SecretBytes course_key,
                 const std::array<std::uint8_t, 32>& seller) {
    course_ = std::move(course);
    course_key_ = std::move(course_key);
    seller_ = seller;
  }
  // Media bytes per read-and-seal step of a password-sealed file: 16 chunks.
  static constexpr std::uint32_t kSealedBlockSize = 16 * 65536;
  // The protected file written for source: the source path with ".frmv" appended.
  static std::string TargetPathFor(const std::string& source);

  // Sets the status to running and starts the worker; false when no thread could start.
  bool Start();
  // True from a successful Start until Join.
  bool HasWorker() const { return worker_.joinable(); }
  // Waits without limit until the worker has ended; harmless without a worker.
  void Join();
  // Asks the job to stop at its next check.
  void RequestCancel() { cancel_requested_.store(1); }

  // Percent done, 0 ... 100; 100 only after success.
  std::int32_t Progress() const { return progress_.load(); }
  // The outcome so far; kRunning until the job ends.
  EncryptStatus Status() const { return static_cast<EncryptStatus>(status_.load()); }

  // The job itself, on the calling thread. Start runs it on the worker.
  void RunEncryption();

 private:
  bool CancelRequested() const { return cancel_requested_.load() != 0; }
  void End(EncryptStatus status) { status_.store(static_cast<std::int32_t>(status)); }
  // The encoder of one run and its two buffers, the body key at the head of the input.
  struct RunBuffers {
    std::unique_ptr<ChunkEncoder> encoder;
    std::unique_ptr<std::uint8_t[]> input;
    std::unique_ptr<std::uint8_t[]> output;
    std::uint32_t key_length = 0;
  };

  // Makes the encoder and the buffers and places the body key; false when any is missing.
  bool PrepareRun(RunBuffers& run);
  // Reads, encodes and writes every chunk of source; kSuccess once all of it is written,
  // otherwise the status that ends the job.
  EncryptStatus EncodeChunks(container::BinaryFile& source, ReplacementFile& target,
                             RunBuffers& run);
  // Encodes the fill bytes in the input: the first chunk into the output with the head,
  // later ones in place. Sets the bytes to write; anything but kSuccess ends the job.
  EncryptStatus EncodeChunk(RunBuffers& run, std::uint32_t fill, bool first, std::uint64_t done,
                            const std::uint8_t** data, std::uint32_t* n);
  // Seals every byte of source under the password into target; kSuccess once all is written.
  EncryptStatus EncodeSealed(container::BinaryFile& source, ReplacementFile& target);
  // Stores status first, then removes the partial target's temporary file; a file of
  // the target's name from before stays as it was.
  void EndRemovingTarget(EncryptStatus status, ReplacementFile& target);

  EncoderFactory make_encoder_;
  std::string source_path_;
  std::string target_path_;
  container::SecretBytes password_;
  std::string course_;
  container::SecretBytes course_key_;
  std::array<std::uint8_t, 32> seller_{};
  std::atomic<std::int32_t> progress_{0};
  std::atomic<std::int32_t> cancel_requested_{0};
  std::atomic<std::int32_t> status_{static_cast<std::int32_t>(EncryptStatus::kRunning)};
  std::thread worker_;
};

}  // namespace clip::encrypt
