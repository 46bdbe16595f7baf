#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace clip::license {

// The 机器码: a viewer's X25519 public key as text a person copies and pastes to the seller,
// in bech32 under the prefix "clip", so that a mistyped code fails its checksum instead of
// naming another machine.
class MachineCode {
 public:
  // The prefix before the "1".
  static constexpr std::string_view kPrefix = "clip";

  // The code of public_key (lower case).
  static std::string Format(std::span<const std::uint8_t, 32> public_key);
  // The public key of code (spaces and line breaks around it ignored; either case), or
  // nothing when the code is not one.
  static std::optional<std::array<std::uint8_t, 32>> Parse(std::string_view code);
};

}  // namespace clip::license
