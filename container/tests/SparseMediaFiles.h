#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace clip::container {

// Media of 5 GiB for tests of offsets past 2^31 and 2^32, made at test time as sparse files in
// a private temporary folder (a few kilobytes on disk) and removed with the object. The media
// is zero everywhere except an FLV file header at offset 0 and a marker at each of Markers().
class SparseMediaFiles {
 public:
  // Bytes of known value at one media offset.
  struct Marker {
    // Media offset of the first marker byte.
    std::uint64_t offset;
    // The bytes found there.
    std::vector<std::uint8_t> bytes;
  };

  // Size of the media in every file made here.
  static constexpr std::uint64_t kMediaSize = std::uint64_t{5} << 30;

  // Creates the folder; throws std::runtime_error when it cannot.
  SparseMediaFiles();
  SparseMediaFiles(const SparseMediaFiles&) = delete;
  SparseMediaFiles& operator=(const SparseMediaFiles&) = delete;
  // Removes the folder and everything in it.
  ~SparseMediaFiles();

  // The markers, at 2^31 - 1, 3,000,000,000, 2^32 - 1 and 4,500,000,000 (the first and third
  // cross 2^31 and 2^32).
  static const std::vector<Marker>& Markers();
  // Writes the media as a plain file named name and returns its path.
  std::string WritePlain(const std::string& name) const;
  // Writes a protected file of the media named name and returns its path. The body keystream
  // depends only on the position, so the encoded head and the markers encoded at their file
  // offsets make the file; its holes decode to keystream bytes, not to zeros, so only the
  // markers (and the head) of the decoded media are known.
  std::string WriteProtected(const std::string& name) const;
  // Path of name in the folder.
  std::string PathOf(const std::string& name) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace clip::container
