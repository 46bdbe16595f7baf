#include "encrypter/FileDecrypter.h"

#include <algorithm>
#include <new>

#include "container/BinaryFile.h"
#include "container/ProtectedReader.h"
#include "encrypter/ReplacementFile.h"

namespace clip::encrypt {

using clip::container::BinaryFile;
using clip::container::kStatusOk;
using clip::container::ProtectedKind;
using clip::container::ProtectedReader;
using clip::container::SealedResult;

namespace {

// The media offset of a file offset past the header and head.
std::uint64_t MediaOffset(std::uint64_t file_offset, std::uint64_t delta) {
  return file_offset > delta ? file_offset - delta : 0;
}

}  // namespace

FileDecrypter::FileDecrypter() : input_(new (std::nothrow) std::uint8_t[kInputBufferSize]) {}

FileDecrypter::~FileDecrypter() = default;

std::string FileDecrypter::TargetPathFor(const std::string& source) {
  return source + ".flv";
}

bool FileDecrypter::DecryptFile(const std::string& source_path, const std::string& target_path) {
  if (!input_) return false;
  BinaryFile source;
  // A pipe or a device has no size to go by.
  if (source.Open(source_path, false) != kStatusOk || !source.IsRegularFile()) return false;
  // Any early return discards the temporary file; a target from before stays as it was.
  ReplacementFile target(target_path);
  // The plain copy is no more readable than the protected file it comes from.
  if (target.Create(ReplacementFile::PermissionsFrom(source_path)) != kStatusOk) return false;

  const std::uint64_t size = source.Size();
  // A file that reports size 0 but yields bytes (procfs) is not an empty protected file.
  std::uint32_t past_zero = 0;
  if (size == 0 &&
      (source.ReadAt(input_.get(), 1, &past_zero, BinaryFile::kCurrentPosition) != kStatusOk ||
       past_zero != 0)) {
    return false;
  }
  ProtectedReader reader;
  if (size > 0 && (reader.Open(source, {}) != SealedResult::kOk ||
                   reader.probe().kind != ProtectedKind::kVersion1 || !reader.decodes())) {
    return false;
  }
  // The file is taken in pieces of the input buffer's size, each read as the media it holds,
  // so that a stop is asked before every such piece of the file.
  const std::uint64_t media_size = reader.media_size();
  if (media_size > size) return false;
  // The header and head take the file bytes the media does not.
  const std::uint64_t delta = size - media_size;
  std::uint64_t done = 0;
  while (done < size) {
    if (stop_requested_ && stop_requested_()) return false;
    const std::uint64_t piece_end = std::min<std::uint64_t>(size, done + kInputBufferSize);
    const std::uint64_t media_from = done == 0 ? 0 : MediaOffset(done, delta);
    const std::uint64_t media_to = std::min(media_size, MediaOffset(piece_end, delta));
    if (media_to > media_from) {
      const auto want = static_cast<std::uint32_t>(media_to - media_from);
      // A file that shrank while being read delivers fewer bytes than it promised.
      std::uint32_t got = 0;
      if (reader.Read(input_.get(), want, media_from, &got) != kStatusOk || got != want) {
        return false;
      }
      if (target.Append(input_.get(), got) != kStatusOk) return false;
    }
    done = piece_end;
  }
  if (stop_requested_ && stop_requested_()) return false;
  return target.Commit() == kStatusOk;
}

}  // namespace clip::encrypt
