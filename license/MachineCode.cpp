/*
 * Converts between a viewer's 32-byte X25519 public key and its bech32 machine code under kPrefix,
 * in lower case, without the flag Format passes.
 */
#include "license/MachineCode.h"

#include <cstring>

#include "license/Bech32.h"

namespace clip::license {

std::string MachineCode::Format(std::span<const std::uint8_t, 32> public_key) {
  return Bech32::Encode(kPrefix, public_key, false);
}

std::optional<std::array<std::uint8_t, 32>> MachineCode::Parse(std::string_view code) {
  constexpr std::string_view kSpace = " \t\r\n";
  const std::size_t first = code.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  // find_last_not_of cannot be npos here, because first already found a non-space.
  code = code.substr(first, code.find_last_not_of(kSpace) - first + 1);
  const auto decoded = Bech32::Decode(code);
  // A well-formed bech32 code under another prefix, or with another length, is refused.
  if (!decoded || decoded->prefix != kPrefix || decoded->data.size() != 32) return std::nullopt;
  std::array<std::uint8_t, 32> key{};
  std::memcpy(key.data(), decoded->data.data(), 32);
  return key;
}

}  // namespace clip::license
