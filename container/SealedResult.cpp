/*
 * Turns each SealedResult into a short English message. A second overload names the affected chunk
 * by its media offset for the three results that concern a chunk.
 */
#include "container/SealedResult.h"

#include "container/SealedHeader.h"

namespace clip::container {

const char* SealedResultText(SealedResult result) {
  switch (result) {
    case SealedResult::kOk:
      return "ok";
    case SealedResult::kNotSealed:
      return "not a password-protected file";
    case SealedResult::kUnsupportedLayout:
      return "password-protected with a layout this program cannot read";
    case SealedResult::kHeaderDamaged:
      return "header damaged or altered";
    case SealedResult::kWorkFactorOutOfRange:
      // The static_assert ties the wording of this message to kMaxReadLogN, so changing the bound
      // stops the build until the text is updated.
      static_assert(SealedHeader::kMaxReadLogN == 18, "the text names the reader's bound");
      return "password work factor out of range (this program reads 2^1 to 2^18)";
    case SealedResult::kNoPassword:
      return "a password is needed";
    case SealedResult::kWrongPassword:
      return "wrong password";
    case SealedResult::kCryptoFailed:
      return "key derivation or cipher failed (out of memory?)";
    case SealedResult::kHeaderTruncated:
      return "truncated: the file ends inside its header";
    case SealedResult::kTruncated:
      return "truncated: the file ends inside a chunk";
    case SealedResult::kLastChunkMissing:
      return "truncated: the last chunk is missing";
    case SealedResult::kTrailingBytes:
      return "bytes follow the last chunk";
    case SealedResult::kChunkDamaged:
      return "chunk damaged or out of place";
    case SealedResult::kIoFailed:
      return "reading or writing the file failed";
    case SealedResult::kNoLicense:
      return "a licence is needed";
  }
  // This is reached only for a value outside the enumerators, because every enumerator returns
  // from the switch above.
  return "unknown failure";
}

std::string SealedResultText(SealedResult result, std::uint64_t chunk_offset) {
  // Example: kChunkDamaged with offset 131072 gives "the chunk at media offset 131072 is damaged
  // or altered". Every other result falls back to the short text.
  const std::string at = "the chunk at media offset " + std::to_string(chunk_offset);
  switch (result) {
    case SealedResult::kTruncated:
      return "truncated: the file ends inside " + at;
    case SealedResult::kLastChunkMissing:
      return "truncated: the file ends before " + at;
    case SealedResult::kChunkDamaged:
      return at + " is damaged or altered";
    default:
      return SealedResultText(result);
  }
}

}  // namespace clip::container
