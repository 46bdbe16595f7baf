/*
 * Works out how far a file has been watched from its saved position and optional duration, moving
 * from not started to started and then watched only as far as each input allows.
 */
#include "player/course/WatchProgress.h"

#include <algorithm>
#include <cmath>

namespace clip::course {

WatchProgress WatchProgress::Of(std::optional<double> position, std::optional<double> duration) {
  WatchProgress progress;
  if (!position || !std::isfinite(*position) || *position < kStartedAfterSeconds) return progress;
  progress.state = State::Started;
  if (duration && std::isfinite(*duration) && *duration > 0) {
    // Clamping keeps a position reported past the end at a share of 1, so 600.4 s of 600 s counts
    // as watched.
    progress.share = std::clamp(*position / *duration, 0.0, 1.0);
    if (progress.share >= kWatchedShare) progress.state = State::Watched;
  }
  return progress;
}

}  // namespace clip::course
