#pragma once
#include <optional>

namespace clip::course {

// How far a file has been watched, from where it was left and how long it is: not
// started, under way (with the share seen), or watched (95 % or more, or played to its end).
struct WatchProgress {
  enum class State { NotStarted, Started, Watched };

  // Share of the file at which it counts as watched.
  static constexpr double kWatchedShare = 0.95;
  // Positions under this many seconds count as not started.
  static constexpr double kStartedAfterSeconds = 1.0;

  State state = State::NotStarted;
  // Seen share, 0 to 1; when the duration is unknown, 0 for a started file.
  double share = 0;

  // The progress of a file left at position of a file lasting duration, either unknown.
  static WatchProgress Of(std::optional<double> position, std::optional<double> duration);
};

}  // namespace clip::course
