#pragma once
#include <cstdint>

#include "container/ContainerCodec.h"
#include "encrypter/ChunkEncoder.h"

namespace clip::encrypt {

// The encoder every real job uses: the container writer rules of ContainerCodec.
class CodecChunkEncoder final : public ChunkEncoder {
 public:
  // Fills the body key from a fresh tick-count seed.
  const std::uint8_t* MakeBodyKey(std::uint32_t* length) override;
  // Header, DES head block and the scrambled rest of the first chunk.
  std::uint32_t EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                 std::uint32_t dst_cap) override;
  // Keystream XOR in place for a chunk after the first.
  std::uint8_t* ScrambleChunk(std::uint8_t* data, std::uint32_t len,
                              std::uint64_t stream_offset) override;

 private:
  container::ContainerCodec codec_;
};

}  // namespace clip::encrypt
