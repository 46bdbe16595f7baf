#include "container/ContainerCodec.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <openssl/rand.h>

#include "container/ContainerHeader.h"
#include "container/DesCipher.h"

namespace clip::container {

namespace {

// Body key characters. "*" appears twice; the doubled entry is part of the format's
// key distribution and is kept.
constexpr char kKeyAlphabet[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-@#$_.%!^~*&*()+= ";
constexpr unsigned kKeyAlphabetSize = sizeof kKeyAlphabet - 1;
static_assert(kKeyAlphabetSize == 80);

constexpr std::uint32_t kHeaderSize = ContainerHeader::kSize;
// A head length with this exact value means "as long as the bytes supplied".
constexpr std::uint64_t kHeadLengthUnknown = 0xFFFFFFFFull;

// The keystream counts in signed 32-bit lengths; longer ranges go through in slices.
std::uint8_t* ApplyKeystream(BodyKeystream& keystream, const std::uint8_t* key, std::uint8_t* data,
                             std::uint32_t len, std::uint64_t position) {
  constexpr std::uint32_t kSlice = 1u << 30;
  for (std::uint32_t done = 0; done < len;) {
    const std::uint32_t slice = len - done < kSlice ? len - done : kSlice;
    if (keystream.ApplyAt(data + done, static_cast<std::int32_t>(slice), position + done, key,
                          ContainerCodec::kBodyKeySize) == nullptr) {
      return nullptr;
    }
    done += slice;
  }
  return data;
}

}  // namespace

ContainerCodec::~ContainerCodec() {
  explicit_bzero(body_key_, sizeof body_key_);
}

const std::uint8_t* ContainerCodec::MakeBodyKey(std::uint32_t* length) {
  // The key is what keeps the body unreadable, so it comes from the system's generator;
  // readers take it from the head, so how it was drawn does not affect them. Bytes from
  // 240 up are drawn again: 240 is the largest multiple of 80 a byte holds, so every
  // alphabet entry stays equally likely.
  constexpr unsigned kUnbiasedLimit = 256 - 256 % kKeyAlphabetSize;
  std::uint8_t random[64];
  std::size_t filled = 0;
  while (filled < kBodyKeySize) {
    if (RAND_bytes(random, sizeof random) != 1) {
      explicit_bzero(body_key_, sizeof body_key_);
      return nullptr;
    }
    for (std::size_t i = 0; i < sizeof random && filled < kBodyKeySize; ++i) {
      if (random[i] < kUnbiasedLimit) {
        body_key_[filled++] = static_cast<std::uint8_t>(kKeyAlphabet[random[i] % kKeyAlphabetSize]);
      }
    }
  }
  explicit_bzero(random, sizeof random);
  if (length != nullptr) *length = kBodyKeySize;
  return body_key_;
}

std::uint32_t ContainerCodec::EncodeFirstChunk(std::uint8_t* src, std::uint32_t src_len,
                                               std::uint8_t* dst, std::uint32_t dst_cap) {
  if (src == nullptr || dst == nullptr || src_len == 0) return 0;
  const std::uint32_t head_plain = src_len < kHeadPlainBytes ? src_len : kHeadPlainBytes;
  const std::uint32_t rest = src_len - head_plain;
  // The exact output size: header, padded head block, scrambled rest. For inputs
  // longer than the head this is more than "input rounded down to 8 plus 40" when the
  // length is not a multiple of 8; that shorter bound would let the rest overrun dst.
  const std::uint64_t needed =
      kHeaderSize + (head_plain - head_plain % 8u + 8u) + std::uint64_t{rest};
  if (dst_cap < needed) return 0;

  const std::uint32_t head_len =
      DesCipher::Encrypt(src, head_plain, dst + kHeaderSize, dst_cap - kHeaderSize);
  if (head_len == 0) return 0;
  ContainerHeader::Write(dst, head_len);
  if (rest == 0) return kHeaderSize + head_len;

  BodyKeystream keystream;
  if (ApplyKeystream(keystream, body_key_, src + head_plain, rest, 0) == nullptr) return 0;
  std::memcpy(dst + kHeaderSize + head_len, src + head_plain, rest);
  return kHeaderSize + head_len + rest;
}

std::uint8_t* ContainerCodec::ScrambleChunk(std::uint8_t* data, std::uint32_t len,
                                            std::uint64_t stream_offset) {
  if (data == nullptr || len == 0 || stream_offset < kHeadPlainBytes) return nullptr;
  return ApplyKeystream(keystream_, body_key_, data, len, stream_offset - kHeadPlainBytes);
}

bool ContainerCodec::IsContainerHeader(const std::uint8_t* bytes, std::uint64_t count) {
  if (bytes == nullptr || count < ContainerHeader::kSignatureSize + 4) return false;
  return ContainerHeader::HasSignatureAndVersion(bytes);
}

bool ContainerCodec::ParseHeader(const std::uint8_t* bytes, std::uint64_t* head_length) {
  if (bytes == nullptr || !ContainerHeader::HasSignatureAndVersion(bytes)) return false;
  if (head_length != nullptr) *head_length = ContainerHeader::Read(bytes).head_length;
  return true;
}

std::uint32_t ContainerCodec::DecodeHead(std::uint8_t* src, std::uint32_t src_len,
                                         std::uint8_t* dst, std::uint32_t dst_cap, bool head_only) {
  header_valid_ = false;
  if (src == nullptr || src_len <= kHeaderSize || dst == nullptr || dst_cap < src_len) return 0;
  std::uint64_t stated = 0;
  if (!ParseHeader(src, &stated)) return 0;
  header_valid_ = true;

  const std::uint32_t after_header = src_len - kHeaderSize;
  const std::uint32_t head_len = (stated == kHeadLengthUnknown || stated > after_header)
                                     ? after_header
                                     : static_cast<std::uint32_t>(stated);
  // body_start is kept in 32 signed bits; a head that large is no file this format makes.
  if (head_len >
      static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) - kHeaderSize) {
    return 0;
  }
  // dst_cap >= src_len leaves room for the decryption of any head_len <= after_header.
  const std::uint32_t plain = DesCipher::Decrypt(src + kHeaderSize, head_len, dst, dst_cap);
  if (plain < kBodyKeySize) return 0;

  std::memcpy(body_key_, dst, kBodyKeySize);
  const std::uint32_t head_media = plain - kBodyKeySize;
  std::memmove(dst, dst + kBodyKeySize, head_media);
  body_start_ = static_cast<std::int32_t>(head_len + kHeaderSize);
  // plain < head_len (padding adds at least one byte), so this is positive and small.
  offset_delta_ = static_cast<std::int32_t>(head_len - plain + 2 * kBodyKeySize);
  // Keyed now rather than at the first descramble, so that readers on several threads
  // afterwards only ever read the tables.
  keystream_.Prepare(body_key_, kBodyKeySize);

  if (head_only || after_header <= head_len) return head_media;
  std::uint8_t* body = src + kHeaderSize + head_len;
  const std::uint32_t body_len = after_header - head_len;
  if (ApplyKeystream(keystream_, body_key_, body, body_len, 0) == nullptr) return 0;
  // memmove: the caller may decode in place, with dst == src.
  std::memmove(dst + head_media, body, body_len);
  return head_media + body_len;
}

std::uint8_t* ContainerCodec::DescrambleAtFileOffset(std::uint8_t* data, std::uint32_t len,
                                                     std::uint64_t file_offset) {
  if (data == nullptr || len == 0 || file_offset == 0 || body_start_ < 0) return nullptr;
  const auto body_start = static_cast<std::uint64_t>(body_start_);
  if (file_offset < body_start) return nullptr;
  return ApplyKeystream(keystream_, body_key_, data, len, file_offset - body_start);
}

}  // namespace clip::container
