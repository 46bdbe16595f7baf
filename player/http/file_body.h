#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace clip::http {

// The part of a static file that a reply sends after its first piece: read piece by piece
// while the connection writes, so no reply ever holds more than one piece of a file in memory.
// Owns the open file.
class file_body {
 public:
  // Largest piece read and written at once (the first piece travels in the reply's content).
  static constexpr std::size_t kPieceBytes = 64 * 1024;

  // Takes over fd, whose next remaining bytes are the rest of the reply's body.
  file_body(int fd, std::uint64_t remaining);
  file_body(const file_body&) = delete;
  file_body& operator=(const file_body&) = delete;
  // Closes the file.
  ~file_body();

  // Replaces piece with the next bytes of the body (at most kPieceBytes). False when the file
  // fails or ends before every announced byte was read: the reply cannot be completed.
  bool read_next(std::string& piece);
  // Bytes of the body not read yet.
  std::uint64_t remaining() const { return remaining_; }

 private:
  int fd_;
  std::uint64_t remaining_;
};

}  // namespace clip::http
