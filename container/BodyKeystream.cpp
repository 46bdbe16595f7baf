#include "container/BodyKeystream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace clip::container {

namespace {

constexpr std::size_t kPeriod = 256;

// Byte-wise XOR of one run; the compiler turns the loop into wide vector operations.
void XorRun(std::uint8_t* __restrict data, const std::uint8_t* __restrict stream, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) data[i] ^= stream[i];
}

}  // namespace

BodyKeystream::~BodyKeystream() {
  // explicit_bzero is not optimised away although the object dies right after.
  explicit_bzero(s_, sizeof s_);
  explicit_bzero(k_, sizeof k_);
  explicit_bzero(period_, sizeof period_);
  ready_ = false;
}

void BodyKeystream::Prepare(const std::uint8_t* key, std::int32_t key_len) {
  if (ready_ || key == nullptr || key_len <= 0) return;
  const auto len = static_cast<std::size_t>(key_len);
  for (std::size_t i = 0; i < kPeriod; ++i) {
    s_[i] = static_cast<std::uint8_t>(i);
    k_[i] = key[i % len];
  }
  std::uint8_t j = 0;
  for (std::size_t i = 0; i < kPeriod; ++i) {
    j = static_cast<std::uint8_t>(j + s_[i] + k_[i]);
    // The exchange by three XORs is part of the file format: when j == i all three
    // act on one byte and S[i] becomes 0, leaving a table that is no longer a
    // permutation. Every existing file was made with that table; a swap through a
    // temporary would make most of them unreadable.
    s_[i] ^= s_[j];
    s_[j] ^= s_[i];
    s_[i] ^= s_[j];
  }
  ready_ = true;
  // The tables never change again, so one full period of the stream can be kept.
  for (std::size_t n = 0; n < kPeriod; ++n) period_[n] = ByteAt(n);
}

std::uint8_t BodyKeystream::ByteAt(std::uint64_t n) const {
  const auto x = static_cast<std::uint8_t>(n + 1);
  const auto y = static_cast<std::uint8_t>(x + s_[x] + k_[x]);
  const auto z = static_cast<std::uint8_t>(s_[x] + s_[y]);
  const std::uint8_t k = s_[z];
  return k == k_[2] ? 0 : k;
}

std::uint8_t* BodyKeystream::ApplyAt(std::uint8_t* data, std::int32_t len, std::uint64_t first,
                                     const std::uint8_t* key, std::int32_t key_len) {
  Prepare(key, key_len);
  // Without tables there is no keystream; handing the data back untouched would pass
  // plain bytes off as scrambled ones.
  if (!ready_) return nullptr;
  if (data == nullptr || len <= 0) return data;

  auto remaining = static_cast<std::size_t>(len);
  std::uint8_t* p = data;
  // Positions only matter modulo 256, so they wrap harmlessly past 2^64 as well.
  const auto phase = static_cast<std::size_t>(first % kPeriod);
  if (phase != 0) {
    const std::size_t head = remaining < kPeriod - phase ? remaining : kPeriod - phase;
    XorRun(p, period_ + phase, head);
    p += head;
    remaining -= head;
  }
  for (; remaining >= kPeriod; remaining -= kPeriod, p += kPeriod) XorRun(p, period_, kPeriod);
  XorRun(p, period_, remaining);
  return data;
}

std::uint8_t* BodyKeystream::ApplyFromZero(std::uint8_t* data, std::int32_t len,
                                           const std::uint8_t* key, std::int32_t key_len) {
  return ApplyAt(data, len, 0, key, key_len);
}

}  // namespace clip::container
