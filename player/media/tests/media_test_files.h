#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clip::media {

// Files for media tests: plain and protected media written into a private temporary folder.
class media_test_files {
 public:
  // Creates an empty folder of its own under the system temporary folder.
  media_test_files();
  media_test_files(const media_test_files&) = delete;
  media_test_files& operator=(const media_test_files&) = delete;
  // Removes the folder and everything in it.
  ~media_test_files();

  // size pseudo-random bytes, the same for the same seed.
  static std::vector<std::uint8_t> random_bytes(std::size_t size, std::uint32_t seed);
  // Writes bytes as the file name in the folder and returns its path.
  std::string write_plain(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  // Encrypts media into a protected file name the way the encrypter does, in chunks.
  std::string write_protected(const std::string& name,
                              const std::vector<std::uint8_t>& media) const;
  // Seals media under password into name (version 2, the least work factor a writer takes).
  std::string write_sealed(const std::string& name, const std::vector<std::uint8_t>& media,
                           const std::string& password) const;
  // Path of name in the folder (the file need not exist).
  std::string path_of(const std::string& name) const;
  // The file's bytes as they are on disk now.
  static std::vector<std::uint8_t> read_file(const std::string& path);

 private:
  std::filesystem::path folder_;
};

}  // namespace clip::media
