#pragma once
#include <cstdint>
#include <optional>

namespace clip::license {

// What a licence allows, as issued. Times are seconds since 1970 (UTC).
struct LicenseRights {
  // Plays not before this time.
  std::optional<std::int64_t> not_before;
  // Plays until this time (exclusive).
  std::optional<std::int64_t> until;
  // Plays for this many days after its first play.
  std::optional<std::uint32_t> days;
  // Allows this many openings of a lesson.
  std::optional<std::uint32_t> plays;

  // True when the licence ends by the clock or by count, and so needs a clock it can trust.
  bool Limited() const { return until.has_value() || days.has_value() || plays.has_value(); }
};

}  // namespace clip::license
