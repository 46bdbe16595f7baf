#pragma once
#include <string_view>

#include "player/state/PlayerSettings.h"

namespace clip::state {

// What a message from the page reports besides "ready": where playback stands
// ("position:<seconds>", up to 3 decimals) or the viewer's new settings
// ("settings:<json>"). Anything malformed is Other, so the dialog ignores it.
struct PageReport {
  enum class Kind { Other, Position, Settings };

  Kind kind = Kind::Other;
  double position = 0;      // seconds, for Position
  PlayerSettings settings;  // for Settings

  static PageReport Parse(std::string_view text);

  // Longest position accepted, in seconds (over a year: no real media is longer).
  static constexpr double kMaxPosition = 1e8;
};

}  // namespace clip::state
