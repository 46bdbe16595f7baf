#pragma once
#include <cstdint>

#include "container/Status.h"

namespace clip::container {

// Where the bytes of a protected file come from: a file on this machine, or one fetched in
// ranges from elsewhere. Readers ask for bytes at exact offsets and never assume a position.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Reads up to count bytes at offset into buffer; fewer only at the end of the bytes or on
  // a failure. got receives the count delivered, on failure too. 0 bytes past the end is
  // success.
  virtual Status ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                           std::uint64_t offset) = 0;
  // Size in bytes as it was when the source was opened.
  virtual std::uint64_t Size() const = 0;
};

}  // namespace clip::container
