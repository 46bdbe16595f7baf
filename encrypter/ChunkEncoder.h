#pragma once
#include <cstdint>

namespace clip::encrypt {

// The codec steps the encryption job takes, one encoder per protected file. The job
// talks to this interface so that a test can watch a step, fail it or act at it.
class ChunkEncoder {
 public:
  virtual ~ChunkEncoder() = default;

  // Makes the per-file body key; returns it and stores its length in length.
  virtual const std::uint8_t* MakeBodyKey(std::uint32_t* length) = 0;
  // Encodes body key + first media bytes into dst; bytes placed, or 0 on failure.
  virtual std::uint32_t EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len,
                                         std::uint8_t* dst, std::uint32_t dst_cap) = 0;
  // Scrambles a later chunk in place at plain-stream offset stream_offset; null on failure.
  virtual std::uint8_t* ScrambleChunk(std::uint8_t* data, std::uint32_t len,
                                      std::uint64_t stream_offset) = 0;
};

}  // namespace clip::encrypt
