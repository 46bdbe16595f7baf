#include "encrypter/ReplacementFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

namespace clip::encrypt {

using container::kStatusFail;
using container::kStatusOk;
using container::Status;
using container::StatusFromErrno;

namespace {

constexpr std::string_view kSuffixAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;
// Longest file name the file systems in use accept; a target name near it gets a
// shortened temporary name rather than a failure to create one.
constexpr std::size_t kNameMax = 255;
// Names taken by other writers in a row before Create gives up.
constexpr int kCreateAttempts = 100;

// errno 0 after a failed call must still read as a failure, never as success.
Status LastErrorStatus() {
  const int error = errno;
  return error > 0 ? StatusFromErrno(error) : kStatusFail;
}

// Writes count bytes with put(first byte, bytes left, bytes written so far), which returns what a
// write call does. A short write is followed by another, which either stores more or names the
// reason.
template <typename Put>
Status WriteWhole(const void* data, std::uint32_t count, Put put) {
  const auto* in = static_cast<const std::byte*>(data);
  std::uint32_t total = 0;
  while (total < count) {
    const ssize_t written = put(in + total, count - total, total);
    if (written < 0) {
      if (errno == EINTR) continue;
      return LastErrorStatus();
    }
    if (written == 0) return kStatusFail;
    total += static_cast<std::uint32_t>(written);
  }
  return kStatusOk;
}

std::filesystem::path FolderOf(const std::string& target) {
  const std::filesystem::path folder = std::filesystem::path(target).parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

// ".<name>." for the target's file name, shortened so that the whole temporary name
// stays within kNameMax bytes.
std::string TemporaryNamePrefix(const std::string& target) {
  std::string name = std::filesystem::path(target).filename().string();
  const std::size_t room = kNameMax - 2 - kSuffixLength;
  if (name.size() > room) name.resize(room);
  return "." + name + ".";
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + kSuffixLength || name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  return name.find_first_not_of(kSuffixAlphabet, prefix.size()) == std::string::npos;
}

// Makes a rename in folder last across a power cut. A file system that cannot flush a
// folder still has the whole file under one of the two names, so failures are ignored.
void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

ReplacementFile::ReplacementFile(std::string target) : target_(std::move(target)) {}

ReplacementFile::~ReplacementFile() {
  Discard();
}

void ReplacementFile::ClearLeftovers(const std::string& target) {
  const std::filesystem::path folder = FolderOf(target);
  const std::string prefix = TemporaryNamePrefix(target);
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!IsTemporaryName(name, prefix)) continue;
    const std::string path = it->path().string();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {};
    struct stat named {};
    // A writer still at work holds the lock; only a file nobody holds is a leftover. The
    // name is checked to be the file locked, so nothing that took its place goes.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
}

std::uint32_t ReplacementFile::PermissionsFrom(const std::string& source) {
  struct stat status {};
  if (::stat(source.c_str(), &status) != 0) return 0600;
  return static_cast<std::uint32_t>(status.st_mode) & 0666;
}

Status ReplacementFile::Create(std::uint32_t permissions) {
  Discard();
  struct stat existing {};
  // A folder of the target's name could only be found at the rename, after all the work;
  // and a device or pipe of that name must never be renamed away (a target of /dev/null
  // would leave a regular file there).
  if (::stat(target_.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) return StatusFromErrno(EISDIR);
    if (!S_ISREG(existing.st_mode)) return StatusFromErrno(EEXIST);
  }
  ClearLeftovers(target_);

  const std::string prefix = (FolderOf(target_) / TemporaryNamePrefix(target_)).string();
  std::uniform_int_distribution<std::size_t> pick(0, kSuffixAlphabet.size() - 1);
  try {
    std::random_device random;
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      std::string path = prefix;
      for (std::size_t i = 0; i < kSuffixLength; ++i) path.push_back(kSuffixAlphabet[pick(random)]);
      // O_EXCL: the name is ours alone, whatever another writer picked.
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                            static_cast<mode_t>(permissions & 0777));
      if (fd < 0) {
        if (errno == EEXIST || errno == EINTR) continue;
        return LastErrorStatus();
      }
      // Without lock support no writer can take the lock either, so nobody clears the file.
      while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
      }
      // Another writer clearing leftovers may have locked and removed the file in the
      // moment before this one locked it; then it takes another name.
      struct stat created {};
      if (::fstat(fd, &created) != 0 || created.st_nlink == 0) {
        ::close(fd);
        continue;
      }
      fd_ = fd;
      temporary_ = std::move(path);
      return kStatusOk;
    }
  } catch (const std::exception&) {
    // No source of randomness: no name can be picked.
    return kStatusFail;
  }
  return StatusFromErrno(EEXIST);
}

Status ReplacementFile::Append(const void* data, std::uint32_t count) {
  if (fd_ < 0) return StatusFromErrno(EBADF);
  return WriteWhole(data, count, [this](const std::byte* from, std::uint32_t size, std::uint32_t) {
    return ::write(fd_, from, size);
  });
}

Status ReplacementFile::WriteAt(std::uint64_t offset, const void* data, std::uint32_t count) {
  if (fd_ < 0) return StatusFromErrno(EBADF);
  return WriteWhole(data, count,
                    [this, offset](const std::byte* from, std::uint32_t size, std::uint32_t done) {
                      return ::pwrite(fd_, from, size, static_cast<off_t>(offset + done));
                    });
}

Status ReplacementFile::Commit() {
  if (fd_ < 0) return StatusFromErrno(EBADF);
  // The data reaches the disk before the name does, so a power cut leaves the old
  // target or the whole new one.
  int synced = 0;
  do {
    synced = ::fsync(fd_);
  } while (synced != 0 && errno == EINTR);
  if (synced != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const Status failure = LastErrorStatus();
    Discard();
    return failure;
  }
  SyncFolder(FolderOf(target_));
  // Closed only now: the lock is held until the temporary name is gone.
  ::close(fd_);
  fd_ = -1;
  temporary_.clear();
  return kStatusOk;
}

void ReplacementFile::Discard() {
  if (fd_ < 0) return;
  ::unlink(temporary_.c_str());
  ::close(fd_);
  fd_ = -1;
  temporary_.clear();
}

}  // namespace clip::encrypt
