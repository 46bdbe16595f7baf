#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "container/ByteSource.h"

namespace clip::container {

// Bytes held in memory as a byte source, the way a file fetched from elsewhere reaches the
// reader: exact offsets, fewer bytes only at the end.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  Status ReadBytes(void* buffer, std::uint32_t count, std::uint32_t* got,
                   std::uint64_t offset) override {
    const std::uint64_t start = std::min<std::uint64_t>(offset, bytes_.size());
    const auto n =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(count, bytes_.size() - start));
    // An empty source has no data pointer, and memcpy takes none even for 0 bytes.
    if (n > 0) std::memcpy(buffer, bytes_.data() + start, n);
    *got = n;
    return kStatusOk;
  }
  std::uint64_t Size() const override { return bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace clip::container
