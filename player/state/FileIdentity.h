#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace clip::state {

// The key a file is remembered by between runs: the same for the same content wherever
// the file lies (another folder, disk or mount), different for another file. It is the
// SHA-256 of the file's size and its first kHeadBytes, as 64 lower-case hex digits. For a
// protected file those bytes hold its header and its encrypted head with the per-file
// random key, so two protected copies of one film are two files.
class FileIdentity {
 public:
  // Bytes from the start of the file that enter the key.
  static constexpr std::size_t kHeadBytes = 64 * 1024;

  // The key of the file at path; empty when the file cannot be read.
  static std::string Of(const std::string& path);
  // The same key from a file's size and its first min(size, kHeadBytes) bytes, however they
  // were read (a file on a server is known by the same key as its copy on the disk); empty
  // when head is not that long.
  static std::string OfHead(std::uint64_t size, std::string_view head);
};

}  // namespace clip::state
