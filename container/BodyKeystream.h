#pragma once
#include <cstdint>

namespace clip::container {

// Position-indexed keystream that scrambles the body of a protected file. The byte
// at a position depends on the position alone, so any range decodes independently.
// Keyed once, at first use; later keys are ignored. The first use must not overlap
// any other use; after that, concurrent applies are safe (they only read).
class BodyKeystream {
 public:
  BodyKeystream() = default;
  BodyKeystream(const BodyKeystream&) = delete;
  BodyKeystream& operator=(const BodyKeystream&) = delete;
  // Wipes every table.
  virtual ~BodyKeystream();

  // Builds the tables from key unless they are built already.
  void Prepare(const std::uint8_t* key, std::int32_t key_len);
  // XORs data[0..len) with keystream positions first, first+1, ...; len <= 0 does nothing.
  // Returns data, or null when there is no keystream (never keyed, and key unusable).
  std::uint8_t* ApplyAt(std::uint8_t* data, std::int32_t len, std::uint64_t first,
                        const std::uint8_t* key, std::int32_t key_len);
  // ApplyAt with first position 0.
  std::uint8_t* ApplyFromZero(std::uint8_t* data, std::int32_t len, const std::uint8_t* key,
                              std::int32_t key_len);

  // The keystream byte at position n (tables must be prepared).
  std::uint8_t ByteAt(std::uint64_t n) const;

 private:
  std::uint8_t s_[256] = {};
  std::uint8_t k_[256] = {};
  // One full period of the keystream, kept so that applying is a wide XOR.
  std::uint8_t period_[256] = {};
  bool ready_ = false;
};

}  // namespace clip::container
