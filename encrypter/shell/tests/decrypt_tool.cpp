// Test helper: decodes a protected file into plain media. Exit code 0 on success.
#include <cstdio>

#include "encrypter/FileDecrypter.h"

using clip::encrypt::FileDecrypter;

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROTECTED_FILE PLAIN_FILE\n", argv[0]);
    return 2;
  }
  return FileDecrypter().DecryptFile(argv[1], argv[2]) ? 0 : 1;
}
