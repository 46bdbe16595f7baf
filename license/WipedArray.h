#pragma once
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace clip::license {

// A fixed-size secret (a private key, a course key, a derived key) that wipes itself with
// OPENSSL_cleanse however its scope is left. Not copyable, so no stray copy outlives it.
template <std::size_t N>
class WipedArray {
 public:
  WipedArray() = default;
  WipedArray(const WipedArray&) = delete;
  WipedArray& operator=(const WipedArray&) = delete;
  // Wipes the bytes.
  ~WipedArray() { OPENSSL_cleanse(bytes_, N); }

  // The bytes to write into.
  std::span<std::uint8_t, N> span() { return std::span<std::uint8_t, N>(bytes_, N); }
  // The bytes to read.
  std::span<const std::uint8_t, N> span() const {
    return std::span<const std::uint8_t, N>(bytes_, N);
  }
  // Raw access for the primitives that take a pointer.
  std::uint8_t* data() { return bytes_; }
  const std::uint8_t* data() const { return bytes_; }
  static constexpr std::size_t size() { return N; }

 private:
  std::uint8_t bytes_[N] = {};
};

// 32 secret bytes: every key of the licence formats has this size.
using SecretKey = WipedArray<32>;

}  // namespace clip::license
