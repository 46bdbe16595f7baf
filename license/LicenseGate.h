#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "license/License.h"
#include "license/ViewerState.h"

namespace clip::license {

// Whether a licence, already read and its signature checked, lets a file of course sealed by
// seller play on the machine whose key is viewer, at now. state is null when the viewer's
// state file failed its check; licences without an end or a count play regardless.
class LicenseGate {
 public:
  static ViewerState::Outcome Judge(const License& license, std::string_view course,
                                    std::span<const std::uint8_t, 32> seller,
                                    std::span<const std::uint8_t, 32> viewer,
                                    const ViewerState* state, std::int64_t now);
};

}  // namespace clip::license
