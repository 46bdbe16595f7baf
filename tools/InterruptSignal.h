#pragma once
#include <chrono>
#include <functional>

namespace clip::tool {

// Waits up to the given time for Ctrl-C; true once it has come. Commands take one of
// these, so that tests can interrupt them without sending signals.
using InterruptWait = std::function<bool(std::chrono::milliseconds)>;

// Ctrl-C (SIGINT) and SIGTERM turned into a flag that long work looks at, so that a job
// stops at a safe point and cleans up instead of dying half way. The flag stays set.
class InterruptSignal {
 public:
  // Installs the handlers for both signals; later calls do nothing.
  static void Install();
  // True once either signal has arrived.
  static bool Requested();
  // Waits up to timeout for a signal (returns early when one arrives); true once one has.
  static bool WaitFor(std::chrono::milliseconds timeout);
};

}  // namespace clip::tool
