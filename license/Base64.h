#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace clip::license {

// Standard base64 (RFC 4648 section 4), with or without the '=' padding: minisign writes
// it padded, age's header unpadded.
class Base64 {
 public:
  // The text of bytes.
  static std::string Encode(std::span<const std::uint8_t> bytes, bool padded);
  // The bytes of text, or nothing when it is not canonical base64 of the asked padding
  // (a stray character, a wrong length, or bits left over that are not zero).
  static std::optional<std::vector<std::uint8_t>> Decode(std::string_view text, bool padded);
};

}  // namespace clip::license
