#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace clip::license {

// 32 secret bytes sealed to one X25519 public key as a complete age file (version 1): the
// header with one X25519 recipient stanza and its MAC, then the payload in one STREAM chunk.
// age's stanza itself carries a 16-byte file key, and a course key is 32 bytes, so the course
// key travels as the payload that file key opens; `age -d -i` with the viewer's identity
// prints it. Only files of exactly this shape are read back.
class AgeEnvelope {
 public:
  // Bytes of a sealed envelope: header (22 + 54 + 44 + 48) and payload (16 + 32 + 16).
  static constexpr std::size_t kSize = 232;

  // secret sealed to recipient, or nothing when a primitive fails.
  static std::optional<std::string> Seal(std::span<const std::uint8_t, 32> secret,
                                         std::span<const std::uint8_t, 32> recipient);
  // Opens envelope with the X25519 identity; false (and out wiped) when it is not of our
  // shape, is addressed to another key, or any tag or the header MAC fails.
  static bool Open(std::string_view envelope, std::span<const std::uint8_t, 32> identity,
                   std::span<std::uint8_t, 32> out);
};

}  // namespace clip::license
