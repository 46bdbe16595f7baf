// POSIX file calls behind one open-file object with 64-bit offsets. Failures come back in
// the 32-bit status form that every caller of this library maps (see Status.h).
#include "container/BinaryFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace clip::container {

namespace {

// The calling thread's last system error as a status. errno 0 after a failed call
// must still read as a failure, never as success.
Status LastErrorStatus() {
  const int error = errno;
  return error > 0 ? StatusFromErrno(error) : kStatusFail;
}

// Moves fd's position to offset from the start. Offsets beyond what off_t holds are
// refused like any other bad seek.
Status SeekFromStart(int fd, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    return StatusFromErrno(EINVAL);
  }
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return LastErrorStatus();
  return kStatusOk;
}

}  // namespace

BinaryFile::~BinaryFile() {
  Close();
}

Status BinaryFile::Open(const std::string& path, bool for_writing) {
  // A wrapper reopened without Close would otherwise leak its descriptor.
  Close();
  // Readers share the file with everyone; writers create it or cut it to 0 bytes.
  // Opening never waits: a named pipe without a writer would otherwise block the caller
  // (and a user's Cancel behind it) for good. Reads and writes block as usual afterwards.
  const int flags = for_writing ? (O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK)
                                : (O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  do {
    fd_ = ::open(path.c_str(), flags, 0666);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) return LastErrorStatus();
  if (::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK) != 0) return LastErrorStatus();

  struct stat info {};
  if (::fstat(fd_, &info) != 0) return LastErrorStatus();
  // A folder opens for reading on POSIX but is not a file this wrapper can serve.
  if (S_ISDIR(info.st_mode)) return StatusFromErrno(EISDIR);
  size_ = info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  regular_ = S_ISREG(info.st_mode);
  return kStatusOk;
}

Status BinaryFile::Close() {
  if (fd_ >= 0) {
    // The descriptor is gone after close() even when it reports EINTR; never retry.
    ::close(fd_);
    fd_ = -1;
  }
  size_ = 0;
  regular_ = false;
  return kStatusOk;
}

Status BinaryFile::ReadAt(void* buffer, std::uint32_t count, std::uint32_t* bytes_read,
                          std::uint64_t offset) {
  if (buffer == nullptr || count == 0) return kStatusInvalidArgument;
  if (offset != kCurrentPosition) {
    const Status moved = SeekFromStart(fd_, offset);
    if (moved != kStatusOk) return moved;
  }

  auto* out = static_cast<std::byte*>(buffer);
  std::uint32_t total = 0;
  Status status = kStatusOk;
  // read() may return fewer bytes than asked for without being at the end.
  while (total < count) {
    const ssize_t got = ::read(fd_, out + total, count - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      status = LastErrorStatus();
      break;
    }
    if (got == 0) break;
    total += static_cast<std::uint32_t>(got);
  }
  if (bytes_read != nullptr) *bytes_read = total;
  return status;
}

Status BinaryFile::WriteAt(const void* buffer, std::uint32_t count, std::uint32_t* bytes_written,
                           std::uint64_t offset) {
  if (offset == kCurrentPosition) {
    if (::lseek(fd_, 0, SEEK_END) < 0) return LastErrorStatus();
  } else {
    const Status moved = SeekFromStart(fd_, offset);
    if (moved != kStatusOk) return moved;
  }

  const auto* in = static_cast<const std::byte*>(buffer);
  std::uint32_t total = 0;
  Status status = kStatusOk;
  // Keep writing after a short write: the next call either stores more or names the
  // reason (disk full, file size limit). A write that stores nothing and names no
  // reason still fails, with the generic status.
  while (total < count) {
    const ssize_t put = ::write(fd_, in + total, count - total);
    if (put < 0) {
      if (errno == EINTR) continue;
      status = LastErrorStatus();
      break;
    }
    if (put == 0) {
      status = kStatusFail;
      break;
    }
    total += static_cast<std::uint32_t>(put);
  }
  if (bytes_written != nullptr) *bytes_written = total;
  return status;
}

Status BinaryFile::ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                             std::uint64_t offset) {
  if (offset != kCurrentPosition) return ReadAt(buffer, count, got, offset);
  if (got != nullptr) *got = 0;
  if (!SeekTo(offset, nullptr)) return kStatusFail;
  return ReadAt(buffer, count, got, kCurrentPosition);
}

bool BinaryFile::SeekTo(std::uint64_t offset, std::uint64_t* new_position) {
  if (SeekFromStart(fd_, offset) != kStatusOk) return false;
  if (new_position != nullptr) *new_position = offset;
  return true;
}

bool BinaryFile::Rewind() {
  return SeekTo(0, nullptr);
}

}  // namespace clip::container
