// Feeds arbitrary bytes to the protected-file reader: DecodeHead on a prefix the input
// chooses, then DescrambleAtFileOffset at offsets the input chooses.
//
// Input layout (make_corpus.cpp writes seeds in it):
//   byte 0       bit 0: head-only decode; bits 1-3: number of descramble ranges (0-7)
//   bytes 1-2    little-endian: how many file bytes DecodeHead sees (modulo file size + 1)
//   12 per range 8-byte little-endian file offset, 4-byte little-endian length
//   the rest     the file
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "container/ContainerCodec.h"

using clip::container::ContainerCodec;

namespace {

std::uint64_t Le(const std::uint8_t* p, std::size_t bytes) {
  std::uint64_t value = 0;
  for (std::size_t i = bytes; i > 0; --i) value = (value << 8) | p[i - 1];
  return value;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

struct Range {
  std::uint64_t offset;
  std::uint32_t length;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const bool head_only = (data[0] & 1) != 0;
  const std::size_t range_count = (data[0] >> 1) & 7;
  const std::size_t control = 3 + 12 * range_count;
  if (size < control) return 0;
  std::vector<Range> ranges;
  for (std::size_t r = 0; r < range_count; ++r) {
    const std::uint8_t* p = data + 3 + 12 * r;
    ranges.push_back({Le(p, 8), static_cast<std::uint32_t>(Le(p + 8, 4))});
  }
  const std::uint8_t* file = data + control;
  const std::size_t file_size = size - control;
  const std::size_t decode_len = Le(data + 1, 2) % (file_size + 1);

  ContainerCodec codec;
  const bool tagged = ContainerCodec::IsContainerHeader(file, file_size);

  // Exact-size buffers, so a sanitizer sees any byte written past them.
  std::vector<std::uint8_t> src(file, file + decode_len);
  std::vector<std::uint8_t> dst(decode_len);
  const std::uint32_t decoded =
      codec.DecodeHead(src.data(), static_cast<std::uint32_t>(decode_len), dst.data(),
                       static_cast<std::uint32_t>(decode_len), head_only);
  Check(decoded <= decode_len);
  if (decoded > 0) Check(codec.header_valid() && tagged);

  // The body appended by DecodeHead must equal the same bytes descrambled at their offset.
  const auto body_start = static_cast<std::size_t>(codec.body_start());
  if (decoded > 0 && !head_only && decode_len > body_start) {
    const std::size_t body_len = decode_len - body_start;
    Check(decoded >= body_len);
    std::vector<std::uint8_t> body(file + body_start, file + decode_len);
    Check(codec.DescrambleAtFileOffset(body.data(), static_cast<std::uint32_t>(body_len),
                                       body_start) == body.data());
    Check(std::memcmp(body.data(), dst.data() + (decoded - body_len), body_len) == 0);
  }

  for (const Range& range : ranges) {
    // Bounded so that one input cannot ask for unbounded memory.
    const std::size_t len = range.length % 65536;
    std::vector<std::uint8_t> piece(len);
    for (std::size_t i = 0; i < len && file_size > 0; ++i)
      piece[i] = file[(range.offset + i) % file_size];
    const std::vector<std::uint8_t> before = piece;
    std::uint8_t* result =
        codec.DescrambleAtFileOffset(piece.data(), static_cast<std::uint32_t>(len), range.offset);
    if (result == nullptr) {
      Check(piece == before);
      continue;
    }
    Check(result == piece.data());
    // XOR undoes itself: a second pass at the same offset restores the bytes.
    codec.DescrambleAtFileOffset(piece.data(), static_cast<std::uint32_t>(len), range.offset);
    Check(piece == before);
  }
  return 0;
}
