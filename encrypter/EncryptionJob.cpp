#include "encrypter/EncryptionJob.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "container/BinaryFile.h"
#include "container/ContainerCodec.h"
#include "encrypter/CodecChunkEncoder.h"

namespace {

// Removes a file of that name if there is one; folders and failures are left alone,
// the following create reports them.
void DeleteExistingFile(const std::string& path) {
  ::unlink(path.c_str());
}

}  // namespace

EncryptionJob::EncryptionJob(EncoderFactory make_encoder) : make_encoder_(std::move(make_encoder)) {
  if (!make_encoder_) {
    make_encoder_ = [] { return std::unique_ptr<ChunkEncoder>(new CodecChunkEncoder()); };
  }
}

EncryptionJob::~EncryptionJob() {
  if (HasWorker()) {
    RequestCancel();
    Join();
  }
}

std::string EncryptionJob::TargetPathFor(const std::string& source) {
  return source + ".frmv";
}

bool EncryptionJob::Start() {
  Join();
  status_.store(static_cast<std::int32_t>(EncryptStatus::kRunning));
  try {
    worker_ = std::thread([this] { RunEncryption(); });
  } catch (const std::system_error&) {
    // Without a worker the dialog sees a job that never ran and ends at its next tick.
    return false;
  }
  return true;
}

void EncryptionJob::Join() {
  if (worker_.joinable()) worker_.join();
}

void EncryptionJob::EndRemovingTarget(EncryptStatus status, BinaryFile& target,
                                      const std::string& path) {
  End(status);
  target.Close();
  DeleteExistingFile(path);
}

void EncryptionJob::RunEncryption() {
  progress_.store(0);
  status_.store(static_cast<std::int32_t>(EncryptStatus::kRunning));
  if (CancelRequested()) return End(EncryptStatus::kCancelled);

  BinaryFile source;
  if (source.Open(source_path_, false) != kStatusOk) return End(EncryptStatus::kOpenSourceFailed);
  progress_.store(2);
  if (CancelRequested()) return End(EncryptStatus::kCancelled);

  const std::unique_ptr<ChunkEncoder> encoder = make_encoder_();
  const std::unique_ptr<std::uint8_t[]> input(new (std::nothrow) std::uint8_t[kInputBufferSize]);
  const std::unique_ptr<std::uint8_t[]> output(new (std::nothrow) std::uint8_t[kOutputBufferSize]);
  // Out of memory is an encoding that could not take place.
  if (!encoder || !input || !output) return End(EncryptStatus::kEncodeFailed);
  std::uint32_t key_length = 0;
  const std::uint8_t* key = encoder->MakeBodyKey(&key_length);
  if (key == nullptr || key_length != ContainerCodec::kBodyKeySize) {
    return End(EncryptStatus::kEncodeFailed);
  }
  std::memcpy(input.get(), key, key_length);
  std::uint32_t fill = key_length;

  const std::string target_path = TargetPathFor(source_path_);
  DeleteExistingFile(target_path);
  BinaryFile target;
  if (target.Open(target_path, true) != kStatusOk) return End(EncryptStatus::kCreateTargetFailed);
  progress_.store(5);
  if (CancelRequested()) {
    return EndRemovingTarget(EncryptStatus::kCancelled, target, target_path);
  }

  std::uint32_t chunk = kInputBufferSize - fill;
  std::uint64_t done = 0;
  bool first = true;
  const std::uint64_t size = source.Size();
  while (done < size) {
    if (CancelRequested()) {
      return EndRemovingTarget(EncryptStatus::kCancelled, target, target_path);
    }
    if (done + chunk > size) chunk = static_cast<std::uint32_t>(size - done);

    // A source that shrank since it was opened delivers fewer bytes than its size
    // promised; encoding the stale rest of the buffer would seal garbage as success.
    std::uint32_t got = 0;
    const ::Status read_status =
        source.ReadAt(input.get() + fill, chunk, &got, BinaryFile::kCurrentPosition);
    if (read_status != kStatusOk || got != chunk) {
      return EndRemovingTarget(EncryptStatus::kReadFailed, target, target_path);
    }
    fill += chunk;
    if (CancelRequested()) {
      return EndRemovingTarget(EncryptStatus::kCancelled, target, target_path);
    }

    std::uint32_t n = 0;
    const std::uint8_t* data = nullptr;
    if (first) {
      // Only a first chunk holding more than 96 media bytes is checked, so a tiny
      // protected file is sealed once more.
      if (fill > ContainerCodec::kHeadPlainBytes &&
          ContainerCodec::IsContainerHeader(input.get() + key_length, fill - key_length)) {
        return EndRemovingTarget(EncryptStatus::kAlreadyProtected, target, target_path);
      }
      n = encoder->EncodeFirstChunk(input.get(), fill, output.get(), kOutputBufferSize);
      data = output.get();
      first = false;
    } else {
      const std::uint8_t* scrambled =
          encoder->ScrambleChunk(input.get(), fill, ContainerCodec::kBodyKeySize + done);
      n = scrambled == input.get() ? fill : 0;
      data = input.get();
    }
    if (CancelRequested()) {
      return EndRemovingTarget(EncryptStatus::kCancelled, target, target_path);
    }
    if (n == 0) return EndRemovingTarget(EncryptStatus::kEncodeFailed, target, target_path);
    if (target.WriteAt(data, n, nullptr, BinaryFile::kCurrentPosition) != kStatusOk) {
      return EndRemovingTarget(EncryptStatus::kWriteFailed, target, target_path);
    }

    done += chunk;
    fill = 0;
    progress_.store(static_cast<std::int32_t>(done * 90 / size + 5));
  }

  // Files closed before the status, the status before 100: whoever sees the job ended
  // finds the final status and a complete file.
  source.Close();
  target.Close();
  End(EncryptStatus::kSuccess);
  progress_.store(100);
}
