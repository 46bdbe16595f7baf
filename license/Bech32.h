#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clip::license {

// Bech32 (BIP 173, the original checksum rather than bech32m), as age writes its recipients
// and identities: a human-readable prefix, "1", the data in 5-bit groups and a six-character
// checksum that catches any mistyped character and most worse typing.
class Bech32 {
 public:
  // Longest text read; a key of 32 bytes takes 59 characters beyond its prefix.
  static constexpr std::size_t kMaxLength = 120;

  // Decoded text: the prefix in lower case and the data bytes.
  struct Decoded {
    std::string prefix;
    std::vector<std::uint8_t> data;
  };

  // The text of data under prefix (lower case; upper case when upper).
  static std::string Encode(std::string_view prefix, std::span<const std::uint8_t> data,
                            bool upper);
  // The prefix and data of text, or nothing when the checksum fails, the case is mixed, a
  // character is outside the alphabet, the length is out of bounds or the padding bits are
  // not zero.
  static std::optional<Decoded> Decode(std::string_view text);
};

}  // namespace clip::license
