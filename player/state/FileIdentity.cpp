/*
 * Computes the key a file is remembered by: SHA-256 over "<size>:" followed by the file's first
 * bytes, written as lower-case hex. Of reads the size and head from disk, then hands them to
 * OfHead. OfHead checks the head's length and does the hashing, so a caller that got the bytes
 * another way gets the same key. Every failure returns an empty string.
 */
#include "player/state/FileIdentity.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <vector>

namespace clip::state {

std::string FileIdentity::Of(const std::string& path) {
  // Only regular files: opening a named pipe would wait for a writer.
  std::error_code error;
  // The error_code overload returns false instead of throwing, for a missing path as well as a
  // non-regular file.
  if (!std::filesystem::is_regular_file(path, error)) return {};
  // Opening at the end (ate) makes tellg give the file's size.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  const std::streamoff size = in.tellg();
  // tellg returns -1 when the stream cannot report a position.
  if (size < 0) return {};
  in.seekg(0);
  std::vector<char> head(kHeadBytes);
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  const std::streamsize got = in.gcount();
  // The read must fill min(size, kHeadBytes): a 1000-byte file needs all 1000 bytes, and a 1 MB
  // file needs 65536. A file that shrank after tellg gives a shorter read and an empty key.
  if (in.bad() || got < std::min<std::streamoff>(size, kHeadBytes)) return {};
  return OfHead(static_cast<std::uint64_t>(size),
                std::string_view(head.data(), static_cast<std::size_t>(got)));
}

std::string FileIdentity::OfHead(std::uint64_t size, std::string_view head) {
  // Rejects a head that does not match the stated size, so the same content always hashes the same
  // number of bytes.
  if (head.size() != std::min<std::uint64_t>(size, kHeadBytes)) return {};
  // Putting the size first separates two files whose first 64 KiB agree but whose lengths differ.
  // A 1000-byte file is hashed as "1000:" plus its bytes.
  const std::string sized = std::to_string(size) + ":";
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                        &EVP_MD_CTX_free);
  // A failure in any OpenSSL step gives an empty key rather than a partial one.
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), sized.data(), sized.size()) != 1 ||
      EVP_DigestUpdate(context.get(), head.data(), head.size()) != 1 ||
      EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1) {
    return {};
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  // SHA-256 gives 32 bytes, so length is 32 and the key has 64 digits. A byte 0xA7 becomes "a7".
  for (unsigned int i = 0; i < length; ++i) {
    key += kHex[digest[i] >> 4];
    key += kHex[digest[i] & 15];
  }
  return key;
}

}  // namespace clip::state
