#pragma once
#include <cstdint>

#include "container/BodyKeystream.h"

namespace clip::container {

// Writes or reads one protected file: a 32-byte header, a DES-encrypted head (the
// per-file body key and the first 96 media bytes), then the body XORed with the
// keystream. One codec serves one file; it must not be reused for another.
class ContainerCodec {
 public:
  // Length of the per-file body key.
  static constexpr std::uint32_t kBodyKeySize = 32;
  // Media bytes carried in the encrypted head when a body exists.
  static constexpr std::uint32_t kHeadMediaBytes = 96;
  // Plain-stream bytes (key + head media) encrypted with DES.
  static constexpr std::uint32_t kHeadPlainBytes = 128;
  // The header and the whole head block always lie within this many file bytes.
  static constexpr std::uint32_t kMaxHeadFileBytes = 168;

  ContainerCodec() = default;
  ContainerCodec(const ContainerCodec&) = delete;
  ContainerCodec& operator=(const ContainerCodec&) = delete;
  // Wipes the key and the keystream tables.
  ~ContainerCodec();

  // Fills the body key from the system's random generator; returns the key and stores
  // its length (32) in length when given, or returns null when the generator fails.
  const std::uint8_t* MakeBodyKey(std::uint32_t* length = nullptr);
  // Encodes src (body key + first media bytes) into dst; bytes placed, or 0 on failure.
  // dst_cap must hold the whole result: src_len - src_len % 8 + 40 up to 128 input bytes,
  // src_len + 40 beyond. Scrambles src's bytes after the first 128 in place.
  std::uint32_t EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                                 std::uint32_t dst_cap);
  // Scrambles a later chunk in place; stream_offset = 32 + media offset (>= 128). Null on failure.
  std::uint8_t* ScrambleChunk(std::uint8_t* data, std::uint32_t len, std::uint64_t stream_offset);
  // True when bytes begin with the signature and version 1 (count >= 24); no codec state.
  static bool IsContainerHeader(const std::uint8_t* bytes, std::uint64_t count);
  // Checks signature and version of bytes[0..32) and reads the head length.
  static bool ParseHeader(const std::uint8_t* bytes, std::uint64_t* head_length);
  // Decodes the start of a protected file into dst (dst_cap >= src_len; dst may be src):
  // media bytes placed, or 0 on failure. Unless head_only, the body bytes after the head
  // are decoded in place and appended. Keys the keystream for later descrambles.
  std::uint32_t DecodeHead(std::uint8_t* src, std::uint32_t src_len, std::uint8_t* dst,
                           std::uint32_t dst_cap, bool head_only);
  // Decodes bytes read at file_offset (>= body start) in place; null on failure.
  std::uint8_t* DescrambleAtFileOffset(std::uint8_t* data, std::uint32_t len,
                                       std::uint64_t file_offset);

  // The 32-byte body key (from MakeBodyKey or the last DecodeHead).
  const std::uint8_t* body_key() const { return body_key_; }
  // File offset of body byte 0.
  std::int32_t body_start() const { return body_start_; }
  // File offset of a body byte minus its media offset; media size = file size - offset_delta.
  std::int32_t offset_delta() const { return offset_delta_; }
  // True when the last DecodeHead found a valid header (even if the head did not decrypt).
  bool header_valid() const { return header_valid_; }

 private:
  std::uint8_t body_key_[kBodyKeySize] = {};
  std::int32_t body_start_ = 0;
  std::int32_t offset_delta_ = 0;
  BodyKeystream keystream_;
  bool header_valid_ = false;
};

}  // namespace clip::container
