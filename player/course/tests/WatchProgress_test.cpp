/*
 * Tests the thresholds of WatchProgress::Of: missing, tiny or NaN positions, the watched boundary,
 * and durations that are unknown, zero or NaN.
 */
#include "player/course/WatchProgress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace clip::course {
namespace {

TEST(WatchProgress, StateAndShareFromPositionAndDuration) {
  using State = WatchProgress::State;
  struct Case {
    std::optional<double> position;
    std::optional<double> duration;
    State state;
    double share;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 569/600 is about 0.948, just under kWatchedShare, so it stays started. 570/600 is exactly
  // 0.95, so the boundary counts as watched. A missing, zero or NaN duration leaves the share at
  // 0.
  const Case cases[] = {
      {std::nullopt, 600.0, State::NotStarted, 0},
      {0.5, 600.0, State::NotStarted, 0},
      {nan, 600.0, State::NotStarted, 0},
      {150.0, 600.0, State::Started, 0.25},
      {569.0, 600.0, State::Started, 569.0 / 600},
      {570.0, 600.0, State::Watched, 0.95},
      {600.0, 600.0, State::Watched, 1},
      // Played to its end but reported a little past the duration.
      {600.4, 600.0, State::Watched, 1},
      {150.0, std::nullopt, State::Started, 0},
      {150.0, 0.0, State::Started, 0},
      {150.0, nan, State::Started, 0},
  };
  for (const Case& c : cases) {
    const WatchProgress progress = WatchProgress::Of(c.position, c.duration);
    EXPECT_EQ(progress.state, c.state) << c.position.value_or(-1);
    EXPECT_DOUBLE_EQ(progress.share, c.share) << c.position.value_or(-1);
  }
}

}  // namespace
}  // namespace clip::course
