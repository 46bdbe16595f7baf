/*
 * Helpers for benchmarks that time the player: MsSince measures elapsed milliseconds, and
 * PumpUntil drives the GLib and wxWidgets loops until a condition holds or a deadline passes.
 */
#include "player/shell/bench/BenchLoop.h"

#include <glib.h>
#include <wx/app.h>

namespace clip::shell::bench {

double MsSince(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  // The 20 ms timer wakes the blocking iteration below, so done and the deadline are rechecked
  // even when no other event arrives.
  const guint wake = g_timeout_add(
      20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool reached = true;
  while (!done()) {
    if (Clock::now() > deadline) {
      reached = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
    wxTheApp->ProcessPendingEvents();
  }
  g_source_remove(wake);
  return reached;
}

}  // namespace clip::shell::bench
