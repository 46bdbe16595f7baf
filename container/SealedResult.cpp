#include "container/SealedResult.h"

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
      return "password work factor out of range";
    case SealedResult::kNoPassword:
      return "a password is needed";
    case SealedResult::kWrongPassword:
      return "wrong password";
    case SealedResult::kCryptoFailed:
      return "key derivation or cipher failed (out of memory?)";
    case SealedResult::kTruncated:
      return "truncated: the file ends inside a chunk";
    case SealedResult::kLastChunkMissing:
      return "the last chunk is missing";
    case SealedResult::kTrailingBytes:
      return "bytes follow the last chunk";
    case SealedResult::kChunkDamaged:
      return "chunk damaged or out of place";
    case SealedResult::kIoFailed:
      return "reading or writing the file failed";
  }
  return "unknown failure";
}

}  // namespace clip::container
