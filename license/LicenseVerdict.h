#pragma once
#include <cstdint>

namespace clip::license {

// Why a licence lets a lesson play, or why not; each refusal has its own words for the viewer.
enum class LicenseVerdict : std::uint8_t {
  kOk,
  // No licence for the file's course was found.
  kNotFound,
  // The licence does not read or its signature fails: damaged or altered.
  kDamaged,
  // Addressed to another machine's key.
  kOtherMachine,
  // Signed by another seller than the one the file names.
  kOtherSeller,
  // For another course than the file's.
  kOtherCourse,
  // Its first day has not come.
  kNotYetValid,
  // Its end date, or its days after the first play, have passed.
  kExpired,
  // Every play it allows was used.
  kPlaysUsedUp,
  // The clock is more than a day behind the latest time seen.
  kClockSetBack,
  // The viewer's state file fails its check, so counts and times cannot be trusted.
  kStateDamaged,
};

}  // namespace clip::license
