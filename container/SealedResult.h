#pragma once
#include <cstdint>
#include <string>

namespace clip::container {

// Outcome of reading or writing a password-sealed file; each refusal its own value, so
// that a person is told what is wrong rather than only that something is.
enum class SealedResult : std::uint8_t {
  kOk,
  // Not a sealed file of the password kind (no signature, or another version).
  kNotSealed,
  // Signature and version match but the header's layout is not one this code writes.
  kUnsupportedLayout,
  // The header's own check or its MAC fails: damaged or altered.
  kHeaderDamaged,
  // The password work factor lies outside what a reader accepts.
  kWorkFactorOutOfRange,
  // The file needs a password and none was given.
  kNoPassword,
  // The file key does not unwrap under the password's key.
  kWrongPassword,
  // scrypt, HKDF, the cipher or the random generator failed (most often: out of memory).
  kCryptoFailed,
  // The file ends inside its header.
  kHeaderTruncated,
  // The file ends inside a chunk.
  kTruncated,
  // The file ends on a chunk boundary before the last chunk.
  kLastChunkMissing,
  // Bytes follow the last chunk.
  kTrailingBytes,
  // A chunk's tag does not verify: damaged, swapped, or taken from another file.
  kChunkDamaged,
  // The file could not be read or written.
  kIoFailed,
  // A licensed file and no licence's course key to open it with.
  kNoLicense,
};

// A short English description of result for messages ("wrong password").
const char* SealedResultText(SealedResult result);
// The same, naming the chunk for a result that concerns one (kTruncated, kLastChunkMissing,
// kChunkDamaged): chunk_offset is the media offset of the chunk where the file ends or that
// failed.
std::string SealedResultText(SealedResult result, std::uint64_t chunk_offset);

}  // namespace clip::container
