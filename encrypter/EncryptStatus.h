#pragma once
#include <cstdint>

namespace clip::encrypt {

// Outcome of one encryption job, shared with the dialogs as a signed 32-bit value.
enum class EncryptStatus : std::int32_t {
  kSuccess = 0,             // the protected file is complete
  kOpenSourceFailed = 1,    // the source file cannot be opened
  kCreateTargetFailed = 2,  // the protected file cannot be created
  kReadFailed = 3,          // reading the source failed
  kWriteFailed = 4,         // writing the protected file failed
  kEncodeFailed = 5,        // encoding a chunk gave nothing
  kAlreadyProtected = 6,    // the source is already a protected file
  kRunning = 7,             // the job has not ended yet
  kCancelled = 8,           // cancelled by the user
  kUpToDate = 9,            // a sealed copy newer than the source is there; not sealed again
};

}  // namespace clip::encrypt
