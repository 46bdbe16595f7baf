#pragma once
#include <chrono>
#include <functional>

namespace clip::shell::bench {

using Clock = std::chrono::steady_clock;

// Milliseconds from t until now.
double MsSince(Clock::time_point t);

// Runs the loop as the program's own would, asleep until something happens, so that waiting
// costs no CPU of its own; looks at done at least every 20 ms. False when limit passed first.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace clip::shell::bench
