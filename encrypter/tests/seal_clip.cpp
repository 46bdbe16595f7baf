// Test helper: seals IN exactly as clipseal does and moves the result to OUT; with
// PASSWORD_FILE, under the password on its first line, as clipseal does with a password.
// Exit code 0 on success, otherwise the job's status.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "encrypter/EncryptionJob.h"

using namespace clip::encrypt;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s PLAIN_FILE PROTECTED_FILE [PASSWORD_FILE]\n", argv[0]);
    return 2;
  }
  EncryptionJob job;
  job.SetSourcePath(argv[1]);
  if (argc == 4) {
    std::string password;
    std::ifstream file(argv[3]);
    std::getline(file, password);
    job.SetPassword(clip::container::SecretBytes(password));
  }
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
