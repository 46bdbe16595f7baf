/*
 * Decrypts one sealed file block by block. A ProtectedReader opened on the source with the
 * caller's key yields authenticated media bytes, which are appended to a ReplacementFile beside
 * the target. That file is committed only after the last block. A failure, stop request or damaged
 * chunk ends the loop, records the reader's damaged offset where there is one, and discards the
 * temporary file.
 */
#include "encrypter/SealedFileDecrypter.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <memory>
#include <new>

#include "container/BinaryFile.h"
#include "container/ProtectedReader.h"
#include "container/SealedKey.h"
#include "encrypter/ReplacementFile.h"

namespace clip::encrypt {

using clip::container::SealedResult;

SealedResult SealedFileDecrypter::DecryptFile(const std::string& source, const std::string& target,
                                              const container::SealedKey& key) {
  // Reset on each call, so stopped() and damaged_offset() describe only this one.
  stopped_ = false;
  damaged_offset_ = 0;
  container::BinaryFile file;
  if (file.Open(source, false) != container::kStatusOk) return SealedResult::kIoFailed;
  container::ProtectedReader reader;
  // The key is borrowed for this call only: an owner-less pointer to it.
  const SealedResult attached =
      reader.Open(file, std::shared_ptr<const container::SealedKey>(
                            std::shared_ptr<const container::SealedKey>(), &key));
  // The kind is checked before the open result, so a file that is not sealed answers kNotSealed
  // rather than a key error, unless reading itself failed.
  if (reader.probe().kind != container::ProtectedKind::kSealed) {
    return attached == SealedResult::kIoFailed ? attached : SealedResult::kNotSealed;
  }
  if (attached != SealedResult::kOk) {
    damaged_offset_ = reader.damaged_offset();
    return attached;
  }
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kBlockSize]);
  if (!block) return SealedResult::kCryptoFailed;

  ReplacementFile output(target);
  // The plain copy is no more readable than the sealed file it comes from.
  if (output.Create(ReplacementFile::PermissionsFrom(source)) != container::kStatusOk) {
    return SealedResult::kIoFailed;
  }
  SealedResult result = SealedResult::kOk;
  // Media of 2.5 MiB is read as 1 MiB, 1 MiB, then 524288 bytes. A read that returns fewer bytes
  // than wanted, even zero, becomes kTruncated, so at advances each pass or the loop ends.
  for (std::uint64_t at = 0; at < reader.media_size();) {
    if (stop_requested_ && stop_requested_()) {
      stopped_ = true;
      result = SealedResult::kIoFailed;
      break;
    }
    const auto want =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(kBlockSize, reader.media_size() - at));
    std::uint32_t got = 0;
    reader.Read(block.get(), want, at, &got);
    result = reader.sealed_result();
    if (result == SealedResult::kOk && got != want) result = SealedResult::kTruncated;
    if (result != SealedResult::kOk) {
      damaged_offset_ = reader.damaged_offset();
      break;
    }
    if (output.Append(block.get(), got) != container::kStatusOk) {
      result = SealedResult::kIoFailed;
      break;
    }
    at += got;
  }
  // Wipes the whole buffer, not only the last block's bytes, whatever the outcome.
  OPENSSL_cleanse(block.get(), kBlockSize);
  // A stop asked during the last block still counts: the complete output is discarded rather than
  // committed.
  if (result == SealedResult::kOk && !(stop_requested_ && stop_requested_())) {
    if (output.Commit() == container::kStatusOk) return SealedResult::kOk;
    result = SealedResult::kIoFailed;
  } else if (result == SealedResult::kOk) {
    stopped_ = true;
    result = SealedResult::kIoFailed;
  }
  output.Discard();
  return result;
}

}  // namespace clip::encrypt
