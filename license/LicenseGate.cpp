/*
 * Decides whether a signature-checked licence may play. It checks the viewer key, then the seller
 * key, then the course, and refuses with 0 at the first mismatch. Only after those does
 * ViewerState::Check judge times and counts.
 */
#include "license/LicenseGate.h"

#include <algorithm>

namespace clip::license {

ViewerState::Outcome LicenseGate::Judge(const License& license, std::string_view course,
                                        std::span<const std::uint8_t, 32> seller,
                                        std::span<const std::uint8_t, 32> viewer,
                                        const ViewerState* state, std::int64_t now) {
  if (!std::equal(viewer.begin(), viewer.end(), license.viewer.begin())) {
    return {LicenseVerdict::kOtherMachine, 0};
  }
  if (!std::equal(seller.begin(), seller.end(), license.seller.begin())) {
    return {LicenseVerdict::kOtherSeller, 0};
  }
  if (license.course != course) return {LicenseVerdict::kOtherCourse, 0};
  // Without a trustworthy state, a limited licence is refused. An unlimited one still goes through
  // Check, against a fresh default ViewerState, so rights such as not_before are still applied.
  if (state == nullptr) {
    if (license.rights.Limited()) return {LicenseVerdict::kStateDamaged, 0};
    return ViewerState().Check(license.rights, license.serial, now);
  }
  return state->Check(license.rights, license.serial, now);
}

}  // namespace clip::license
