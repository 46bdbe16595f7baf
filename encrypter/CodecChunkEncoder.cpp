/*
 * Forwards each ChunkEncoder step unchanged to the single ContainerCodec this encoder owns, so one
 * file's body key, first chunk and later chunks all go through the same codec object.
 */
#include "encrypter/CodecChunkEncoder.h"

namespace clip::encrypt {

const std::uint8_t* CodecChunkEncoder::MakeBodyKey(std::uint32_t* length) {
  return codec_.MakeBodyKey(length);
}

std::uint32_t CodecChunkEncoder::EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len,
                                                  std::uint8_t* dst, std::uint32_t dst_cap) {
  return codec_.EncodeFirstChunk(src, src_len, dst, dst_cap);
}

std::uint8_t* CodecChunkEncoder::ScrambleChunk(std::uint8_t* data, std::uint32_t len,
                                               std::uint64_t stream_offset) {
  return codec_.ScrambleChunk(data, len, stream_offset);
}

}  // namespace clip::encrypt
