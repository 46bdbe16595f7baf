// Test helper: seals IN exactly as clipseal does and moves the result to OUT.
// Exit code 0 on success, otherwise the job's status.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "encrypter/EncryptionJob.h"

using namespace clip::encrypt;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PLAIN_FILE PROTECTED_FILE\n", argv[0]);
    return 2;
  }
  EncryptionJob job;
  job.SetSourcePath(argv[1]);
  job.RunEncryption();
  if (job.Status() != EncryptStatus::kSuccess) {
    std::fprintf(stderr, "sealing %s failed with status %d\n", argv[1],
                 static_cast<int>(job.Status()));
    return static_cast<int>(job.Status());
  }
  std::error_code error;
  std::filesystem::rename(EncryptionJob::TargetPathFor(argv[1]), argv[2], error);
  if (error) {
    std::fprintf(stderr, "moving the sealed file to %s failed: %s\n", argv[2],
                 error.message().c_str());
    return 1;
  }
  return 0;
}
