#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "license/LicenseMark.h"
#include "license/LicenseRights.h"

namespace clip::license {

// One buyer's licence for one course: a short UTF-8 text whose fields are signed by the
// seller in minisign's format, and whose course key is sealed to the buyer's machine key as
// an age file. The text is the signed message; the four lines of the signature follow it.
struct License {
  // Longest licence file read.
  static constexpr std::size_t kMaxSize = 4096;
  // Longest course name or label, in bytes.
  static constexpr std::size_t kMaxText = 256;

  // The course's name, as sealed files of it name it.
  std::string course;
  // The seller's Ed25519 public key.
  std::array<std::uint8_t, 32> seller{};
  // The viewer's X25519 public key (its 机器码).
  std::array<std::uint8_t, 32> viewer{};
  // Whom the seller sold it to, in the seller's words.
  std::string label;
  // 16 upper-case hex digits, random: the licence's code in the seller's register.
  std::string serial;
  // When it was issued.
  std::int64_t issued = 0;
  // What it allows.
  LicenseRights rights;
  // How the buyer's mark is drawn over its lessons. Signed like every field; a licence
  // without the field (the defaults) has it left out of its text, so licences issued before
  // the seller could set it read as they were signed.
  LicenseMark mark;
  // The course key sealed to viewer (an AgeEnvelope).
  std::string envelope;

  // A licence for course to viewer with a new random serial, the course key sealed to viewer;
  // nothing when a primitive fails.
  static std::optional<License> Make(std::string_view course,
                                     std::span<const std::uint8_t, 32> course_key,
                                     std::span<const std::uint8_t, 32> seller,
                                     std::span<const std::uint8_t, 32> viewer,
                                     std::string_view label, const LicenseRights& rights,
                                     std::int64_t now);
  // The course key sealed in this licence, opened with the viewer's private key.
  bool OpenCourseKey(std::span<const std::uint8_t, 32> viewer_secret,
                     std::span<std::uint8_t, 32> out) const;
  // The signed text of this licence (every field but the signature).
  std::string Body() const;
  // The whole licence file, signed with the seller's seed; nothing when a field cannot be
  // written (a line break or control character in a text, an empty course, a seller that is
  // not seed's key) or a primitive fails.
  std::optional<std::string> Sign(std::span<const std::uint8_t, 32> seed) const;
  // The licence in text when every field is well formed and the seller it names signed it;
  // nothing otherwise, which a viewer reports as a damaged or altered licence.
  static std::optional<License> Read(std::string_view text);
  // A text fit for a licence field: 1 to kMaxText bytes of valid UTF-8, no control characters.
  static bool FitText(std::string_view text);
};

}  // namespace clip::license
