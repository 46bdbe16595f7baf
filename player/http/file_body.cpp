#include "player/http/file_body.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace clip::http {

file_body::file_body(int fd, std::uint64_t remaining) : fd_(fd), remaining_(remaining) {}

file_body::~file_body() {
  if (fd_ >= 0) ::close(fd_);
}

bool file_body::read_next(std::string& piece) {
  piece.resize(static_cast<std::size_t>(std::min<std::uint64_t>(remaining_, kPieceBytes)));
  std::size_t filled = 0;
  while (filled < piece.size()) {
    const ssize_t n = ::read(fd_, piece.data() + filled, piece.size() - filled);
    if (n < 0 && errno == EINTR) continue;
    // A file that shrank since the header block announced its length ends here too.
    if (n <= 0) {
      piece.resize(filled);
      return false;
    }
    filled += static_cast<std::size_t>(n);
  }
  remaining_ -= filled;
  return true;
}

}  // namespace clip::http
