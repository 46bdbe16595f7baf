#pragma once
#include <cstdint>
#include <string>

#include "container/ByteSource.h"
#include "container/Status.h"

namespace clip::container {

// One open file with 64-bit offsets. Reading shares the file with other readers
// and writers; writing creates or truncates it. The size is taken once, at opening.
class BinaryFile : public ByteSource {
 public:
  // Offset meaning "here": reads at the current position, writes at the end of the file.
  // It is 2^32 - 1 (high half zero), so that exact offset cannot be asked for.
  static constexpr std::uint64_t kCurrentPosition = 0xFFFFFFFFull;

  BinaryFile() = default;
  BinaryFile(const BinaryFile&) = delete;
  BinaryFile& operator=(const BinaryFile&) = delete;
  // Closes the file if it is still open.
  ~BinaryFile() override;

  // Opens path for reading (must exist) or for writing (created or truncated); a file
  // still open in this wrapper is closed first. On failure Close still cleans up.
  Status Open(const std::string& path, bool for_writing);
  // Releases the file; harmless on a closed wrapper. Always 0.
  Status Close();
  // Reads up to count bytes at offset; stops early only at end of file or error. 0 bytes past
  // the end is success. bytes_read gets the count transferred, on failure too.
  Status ReadAt(void* buffer, std::uint32_t count, std::uint32_t* bytes_read, std::uint64_t offset);
  // Writes all count bytes at offset (kCurrentPosition: append); a short write is a failure.
  // bytes_written gets the count stored, on failure too.
  Status WriteAt(const void* buffer, std::uint32_t count, std::uint32_t* bytes_written,
                 std::uint64_t offset);
  // ReadAt at exactly offset, kCurrentPosition included (it moves the position there first).
  Status ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                   std::uint64_t offset) override;
  // Moves the file position; true on success.
  bool SeekTo(std::uint64_t offset, std::uint64_t* new_position);
  // Moves the file position to 0; true on success.
  bool Rewind();

  // Size in bytes as found at opening; not updated by writes.
  std::uint64_t Size() const override { return size_; }
  // True while a file is open.
  bool IsOpen() const { return fd_ >= 0; }
  // True when the open file is a regular file; pipes and devices have no size to go by.
  bool IsRegularFile() const { return regular_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool regular_ = false;
};

}  // namespace clip::container
