#include "encrypter/FileDecrypter.h"

#include <new>

#include "container/BinaryFile.h"
#include "container/ContainerCodec.h"
#include "encrypter/ReplacementFile.h"

namespace clip::encrypt {

using clip::container::BinaryFile;
using clip::container::ContainerCodec;
using clip::container::kStatusOk;

FileDecrypter::FileDecrypter()
    : input_(new (std::nothrow) std::uint8_t[kInputBufferSize]),
      output_(new (std::nothrow) std::uint8_t[kOutputBufferSize]) {}

FileDecrypter::~FileDecrypter() = default;

std::string FileDecrypter::TargetPathFor(const std::string& source) {
  return source + ".flv";
}

bool FileDecrypter::DecryptFile(const std::string& source_path, const std::string& target_path) {
  if (!input_ || !output_) return false;
  BinaryFile source;
  // A pipe or a device has no size to go by.
  if (source.Open(source_path, false) != kStatusOk || !source.IsRegularFile()) return false;
  // Any early return discards the temporary file; a target from before stays as it was.
  ReplacementFile target(target_path);
  // The plain copy is no more readable than the protected file it comes from.
  if (target.Create(ReplacementFile::PermissionsFrom(source_path)) != kStatusOk) return false;

  ContainerCodec codec;
  const std::uint64_t size = source.Size();
  // A file that reports size 0 but yields bytes (procfs) is not an empty protected file.
  std::uint32_t past_zero = 0;
  if (size == 0 &&
      (source.ReadAt(input_.get(), 1, &past_zero, BinaryFile::kCurrentPosition) != kStatusOk ||
       past_zero != 0)) {
    return false;
  }
  std::uint32_t chunk = kInputBufferSize;
  std::uint64_t done = 0;
  while (done < size) {
    if (stop_requested_ && stop_requested_()) return false;
    if (done + chunk > size) chunk = static_cast<std::uint32_t>(size - done);
    // A file that shrank while being read would otherwise decode stale buffer bytes.
    std::uint32_t got = 0;
    if (source.ReadAt(input_.get(), chunk, &got, BinaryFile::kCurrentPosition) != kStatusOk ||
        got != chunk) {
      return false;
    }
    std::uint32_t n = 0;
    const std::uint8_t* data = nullptr;
    if (done == 0) {
      n = codec.DecodeHead(input_.get(), chunk, output_.get(), kOutputBufferSize, false);
      data = output_.get();
    } else {
      if (codec.DescrambleAtFileOffset(input_.get(), chunk, done) == nullptr) return false;
      n = chunk;
      data = input_.get();
    }
    if (n == 0) return false;
    if (target.Append(data, n) != kStatusOk) return false;
    done += chunk;
  }
  if (stop_requested_ && stop_requested_()) return false;
  return target.Commit() == kStatusOk;
}

}  // namespace clip::encrypt
