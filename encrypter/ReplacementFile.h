#pragma once
#include <cstdint>
#include <string>

#include "container/Status.h"

namespace clip::encrypt {

// The new content of a file, written beside it under a temporary name and put in its
// place only when complete: readers of the target see the old file or the whole new
// one, never a part. The temporary file is ".<name>.XXXXXX" in the target's folder;
// while it is written its writer holds a lock on it, so a writer that was killed is
// told apart from one still at work and its leftover is cleared by the next writer.
class ReplacementFile {
 public:
  // A replacement for the file at target; nothing is created before Create.
  explicit ReplacementFile(std::string target);
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  // Discards the temporary file unless it was committed.
  ~ReplacementFile();

  // Clears leftovers of killed writers of the same target, then creates the temporary
  // file with the permission bits permissions, less the umask. Fails (status) when the
  // target is a folder or the folder refuses a new file.
  container::Status Create(std::uint32_t permissions = 0666);
  // Appends all count bytes; a short write is a failure.
  container::Status Append(const void* data, std::uint32_t count);
  // Writes all count bytes at offset over what was appended there (a place kept for bytes
  // known only at the end); the end of the file stays where it is.
  container::Status WriteAt(std::uint64_t offset, const void* data, std::uint32_t count);
  // Flushes the temporary file to disk and renames it over the target. On failure the
  // temporary file is removed and the target is as it was.
  container::Status Commit();
  // Closes and removes the temporary file; harmless when there is none.
  void Discard();

  // The file being replaced.
  const std::string& TargetPath() const { return target_; }
  // The temporary file while one exists, else empty.
  const std::string& TemporaryPath() const { return temporary_; }
  // The read and write permission bits of the file at source (0600 when it cannot be
  // examined): a file made from source and created with them is readable by no one who
  // cannot read source, whatever the umask.
  static std::uint32_t PermissionsFrom(const std::string& source);
  // Removes the temporary files of target whose writers have ended without finishing
  // (killed, crashed); those of writers still running are left alone.
  static void ClearLeftovers(const std::string& target);

 private:
  std::string target_;
  std::string temporary_;
  int fd_ = -1;
};

}  // namespace clip::encrypt
