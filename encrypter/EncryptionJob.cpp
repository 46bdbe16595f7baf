#include "encrypter/EncryptionJob.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>
#include <new>
#include <span>
#include <system_error>
#include <utility>

#include "container/BinaryFile.h"
#include "container/ChunkCipher.h"
#include "container/ContainerCodec.h"
#include "container/LicensedHeader.h"
#include "container/ProtectedProbe.h"
#include "container/SealedHeader.h"
#include "container/SealedWriter.h"
#include "encrypter/CodecChunkEncoder.h"
#include "encrypter/ReplacementFile.h"

namespace clip::encrypt {

using clip::container::BinaryFile;
using clip::container::ContainerCodec;
using clip::container::kStatusOk;
using clip::container::ProtectedKind;
using clip::container::ProtectedProbe;

namespace {

// True when a source that reports size 0 yields bytes all the same (procfs and the
// like): sealing it by its size would report an empty file as success.
bool YieldsBytesPastSizeZero(BinaryFile& source, std::uint8_t* scratch) {
  std::uint32_t got = 0;
  return source.ReadAt(scratch, 1, &got, BinaryFile::kCurrentPosition) != kStatusOk || got != 0;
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

void EncryptionJob::EndRemovingTarget(EncryptStatus status, ReplacementFile& target) {
  End(status);
  target.Discard();
}

void EncryptionJob::RunEncryption() {
  progress_.store(0);
  status_.store(static_cast<std::int32_t>(EncryptStatus::kRunning));
  if (CancelRequested()) return End(EncryptStatus::kCancelled);

  BinaryFile source;
  // A pipe or a device has no size to seal by: it would be sealed empty, or read for ever.
  if (source.Open(source_path_, false) != kStatusOk || !source.IsRegularFile()) {
    return End(EncryptStatus::kOpenSourceFailed);
  }
  progress_.store(2);
  if (CancelRequested()) return End(EncryptStatus::kCancelled);

  RunBuffers run;
  // Out of memory is an encoding that could not take place.
  const bool sealed = !password_.empty() || !course_.empty();
  if (!sealed && !PrepareRun(run)) return End(EncryptStatus::kEncodeFailed);

  // An existing target stays untouched until its replacement is whole; another job on
  // the same target writes a temporary file of its own, and the later rename wins.
  // Created no more readable than the source: a private lesson stays private when sealed.
  ReplacementFile target(TargetPath());
  if (target.Create(ReplacementFile::PermissionsFrom(source_path_)) != kStatusOk) {
    return End(EncryptStatus::kCreateTargetFailed);
  }
  progress_.store(5);

  const EncryptStatus status =
      sealed ? EncodeSealed(source, target) : EncodeChunks(source, target, run);
  if (status != EncryptStatus::kSuccess) return EndRemovingTarget(status, target);

  // Files closed and the target in place before the status, the status before 100:
  // whoever sees the job ended finds the final status and a complete file.
  source.Close();
  if (target.Commit() != kStatusOk) return End(EncryptStatus::kWriteFailed);
  End(EncryptStatus::kSuccess);
  progress_.store(100);
}

bool EncryptionJob::PrepareRun(RunBuffers& run) {
  run.encoder = make_encoder_();
  run.input.reset(new (std::nothrow) std::uint8_t[kInputBufferSize]);
  run.output.reset(new (std::nothrow) std::uint8_t[kOutputBufferSize]);
  if (!run.encoder || !run.input || !run.output) return false;
  const std::uint8_t* key = run.encoder->MakeBodyKey(&run.key_length);
  if (key == nullptr || run.key_length != ContainerCodec::kBodyKeySize) return false;
  std::memcpy(run.input.get(), key, run.key_length);
  return true;
}

EncryptStatus EncryptionJob::EncodeChunks(BinaryFile& source, ReplacementFile& target,
                                          RunBuffers& run) {
  if (CancelRequested()) return EncryptStatus::kCancelled;
  std::uint32_t fill = run.key_length;
  std::uint32_t chunk = kInputBufferSize - fill;
  std::uint64_t done = 0;
  const std::uint64_t size = source.Size();
  if (size == 0 && YieldsBytesPastSizeZero(source, run.input.get() + fill)) {
    return EncryptStatus::kReadFailed;
  }
  while (done < size) {
    if (CancelRequested()) return EncryptStatus::kCancelled;
    if (done + chunk > size) chunk = static_cast<std::uint32_t>(size - done);

    // A source that shrank since it was opened delivers fewer bytes than its size
    // promised; encoding the stale rest of the buffer would seal garbage as success.
    std::uint32_t got = 0;
    const container::Status read_status =
        source.ReadAt(run.input.get() + fill, chunk, &got, BinaryFile::kCurrentPosition);
    if (read_status != kStatusOk || got != chunk) return EncryptStatus::kReadFailed;
    fill += chunk;
    if (CancelRequested()) return EncryptStatus::kCancelled;

    const std::uint8_t* data = nullptr;
    std::uint32_t n = 0;
    const EncryptStatus encoded = EncodeChunk(run, fill, done == 0, done, &data, &n);
    if (encoded != EncryptStatus::kSuccess) return encoded;
    if (CancelRequested()) return EncryptStatus::kCancelled;
    if (n == 0) return EncryptStatus::kEncodeFailed;
    if (target.Append(data, n) != kStatusOk) return EncryptStatus::kWriteFailed;

    done += chunk;
    fill = 0;
    progress_.store(static_cast<std::int32_t>(done * 90 / size + 5));
  }
  return EncryptStatus::kSuccess;
}

EncryptStatus EncryptionJob::EncodeSealed(BinaryFile& source, ReplacementFile& target) {
  using container::SealedHeader;
  using container::SealedWriter;
  const std::uint64_t size = source.Size();
  std::unique_ptr<std::uint8_t[]> input(new (std::nothrow) std::uint8_t[kSealedBlockSize]);
  std::unique_ptr<std::uint8_t[]> output(
      new (std::nothrow) std::uint8_t[SealedWriter::SealedSize(kSealedBlockSize)]);
  if (!input || !output) return EncryptStatus::kEncodeFailed;
  if (size == 0 && YieldsBytesPastSizeZero(source, input.get())) return EncryptStatus::kReadFailed;

  // Any protected file, of either version, is refused: sealing it again only hides it deeper.
  std::uint32_t got = 0;
  if (source.ReadAt(input.get(), 24, &got, 0) != kStatusOk) return EncryptStatus::kReadFailed;
  if (ProtectedProbe::Of(input.get(), got).is_known_protected()) {
    return EncryptStatus::kAlreadyProtected;
  }
  if (CancelRequested()) return EncryptStatus::kCancelled;

  SealedWriter writer;
  if (writer.Prepare(size) != container::SealedResult::kOk) return EncryptStatus::kEncodeFailed;
  // The chunk key does not depend on the password, so the chunks are sealed while scrypt (a
  // fraction of a second) wraps the file key on a thread of its own; the header's place is
  // kept and filled in at the end.
  const std::uint8_t blank[container::LicensedHeader::kMaxSize] = {};
  const std::size_t header_size = course_.empty()
                                      ? SealedHeader::kSize
                                      : container::LicensedHeader::kFixedSize + course_.size();
  if (header_size > sizeof blank || course_key_.size() != (course_.empty() ? 0 : 32) ||
      target.Append(blank, static_cast<std::uint32_t>(header_size)) != kStatusOk) {
    return course_.empty() ? EncryptStatus::kWriteFailed : EncryptStatus::kEncodeFailed;
  }
  const auto wrap = [&] {
    if (course_.empty()) return writer.Wrap(password_);
    return writer.WrapForCourse(std::span<const std::uint8_t, 32>(course_key_.data(), 32), course_,
                                seller_);
  };
  std::future<container::SealedResult> wrapped;
  try {
    wrapped = std::async(std::launch::async, wrap);
  } catch (const std::system_error&) {
    // No thread to be had: scrypt runs here first.
    std::promise<container::SealedResult> now;
    now.set_value(wrap());
    wrapped = now.get_future();
  }
  // A block's chunks are sealed in two halves at once, the second half on a thread with a
  // cipher of its own: the cipher is most of a seal's work.
  container::ChunkCipher second_cipher;
  const bool two_threads = writer.KeyCipher(&second_cipher);
  std::uint64_t done = 0;
  do {
    if (CancelRequested()) return EncryptStatus::kCancelled;
    const auto step =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kSealedBlockSize, size - done));
    // A source that shrank since it was opened must not be sealed short as a success.
    if (step > 0 && (source.ReadAt(input.get(), step, &got, done) != kStatusOk || got != step)) {
      return EncryptStatus::kReadFailed;
    }
    const std::uint64_t first = done / SealedHeader::kChunkSize;
    const std::uint32_t half = step / (2 * SealedHeader::kChunkSize) * SealedHeader::kChunkSize;
    std::uint32_t sealed = 0;
    std::uint32_t sealed_second = 0;
    std::future<bool> second;
    if (two_threads && half > 0) {
      try {
        second = std::async(std::launch::async, [&] {
          return writer.SealChunksWith(
              second_cipher, first + half / SealedHeader::kChunkSize, input.get() + half,
              step - half, output.get() + SealedWriter::SealedSize(half), &sealed_second);
        });
      } catch (const std::system_error&) {
        // No thread to be had: this block is sealed whole on this one.
      }
    }
    const bool sealed_ok = second.valid()
                               ? writer.SealChunks(first, input.get(), half, output.get(), &sealed)
                               : writer.SealChunks(first, input.get(), step, output.get(), &sealed);
    if (second.valid() && !second.get()) return EncryptStatus::kEncodeFailed;
    if (!sealed_ok) return EncryptStatus::kEncodeFailed;
    sealed += sealed_second;
    if (target.Append(output.get(), sealed) != kStatusOk) return EncryptStatus::kWriteFailed;
    done += step;
    progress_.store(static_cast<std::int32_t>(size == 0 ? 95 : done * 90 / size + 5));
  } while (done < size);
  if (wrapped.get() != container::SealedResult::kOk) return EncryptStatus::kEncodeFailed;
  if (writer.header_size() != header_size ||
      target.WriteAt(0, writer.header_bytes(), static_cast<std::uint32_t>(header_size)) !=
          kStatusOk) {
    return EncryptStatus::kWriteFailed;
  }
  return EncryptStatus::kSuccess;
}

EncryptStatus EncryptionJob::EncodeChunk(RunBuffers& run, std::uint32_t fill, bool first,
                                         std::uint64_t done, const std::uint8_t** data,
                                         std::uint32_t* n) {
  if (first) {
    // Only a first chunk holding more than 96 media bytes is checked, so a tiny
    // protected file is sealed once more.
    if (fill > ContainerCodec::kHeadPlainBytes &&
        ProtectedProbe::Of(run.input.get() + run.key_length, fill - run.key_length).kind ==
            ProtectedKind::kVersion1) {
      return EncryptStatus::kAlreadyProtected;
    }
    *n = run.encoder->EncodeFirstChunk(run.input.get(), fill, run.output.get(), kOutputBufferSize);
    *data = run.output.get();
    return EncryptStatus::kSuccess;
  }
  const std::uint8_t* scrambled =
      run.encoder->ScrambleChunk(run.input.get(), fill, ContainerCodec::kBodyKeySize + done);
  *n = scrambled == run.input.get() ? fill : 0;
  *data = run.input.get();
  return EncryptStatus::kSuccess;
}

}  // namespace clip::encrypt
