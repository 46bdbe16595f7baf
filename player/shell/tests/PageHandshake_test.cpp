/*
 * Drives PageHandshake, the logic deciding when the dialog may call the page to play a file,
 * through scripted event lists. RunEvents feeds each event to the matching handshake method and
 * turns every returned Step into action strings. Each Scenario pairs an event list with the
 * actions it must produce, and the parameterized suite checks them in turn. Two direct tests then
 * check the pending path, the waiting flag and which texts count as the page's "ready" message.
 */
#include "player/shell/PageHandshake.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace clip::shell {

namespace {

// Runs a script of events ("file:<path>", "tick", "page:<text>", "busyclick" for a click
// on the play button during a page call) through a handshake and writes down what the
// dialog would do: "play:<path>", "timer" and "dialog" (the file dialog opens).
std::vector<std::string> RunEvents(const std::vector<std::string>& events) {
  PageHandshake handshake;
  std::vector<std::string> actions;
  // One Step can ask for several actions, and they are always recorded in the order play, timer,
  // dialog. The expected lists are written in that order.
  const auto record = [&actions](const PageHandshake::Step& step) {
    if (step.play) actions.push_back("play:" + *step.play);
    if (step.startTimer) actions.push_back("timer");
    if (step.openFileDialog) actions.push_back("dialog");
  };
  for (const std::string& event : events) {
    // rfind(prefix, 0) == 0 is a starts-with test, and substr(5) drops the five letters "file:".
    if (event.rfind("file:", 0) == 0) {
      record(handshake.FileChosen(event.substr(5)));
    } else if (event == "tick") {
      // The dialog only ticks a timer it has armed.
      EXPECT_TRUE(handshake.IsWaiting());
      record(handshake.TimerTick());
    } else if (event == "busyclick") {
      record(handshake.PlayClickedWhileBusy());
    } else if (event.rfind("page:", 0) == 0) {
      // The bool PageMessage returns is ignored here. Its effect shows only in the actions of
      // later files and ticks.
      handshake.PageMessage(event.substr(5));
    } else {
      // An unknown event fails the test but lets the rest of the script run.
      ADD_FAILURE() << "unknown event " << event;
    }
  }
  return actions;
}

// One named case: the events to feed in and the exact list of actions expected from them.
struct Scenario {
  const char* name;
  std::vector<std::string> events;
  std::vector<std::string> actions;
};

// Lists a scenario by its name, not by its bytes, so that the test names stay the same
// from one run to the next.
void PrintTo(const Scenario& scenario, std::ostream* out) {
  *out << scenario.name;
}

class PageHandshakeScenario : public testing::TestWithParam<Scenario> {};

// Compares the whole action list, so an action that is missing, extra or out of order fails the
// case.
TEST_P(PageHandshakeScenario, DoesWhatTheDialogExpects) {
  EXPECT_EQ(RunEvents(GetParam().events), GetParam().actions);
}

// Example trace for TimerDueAfterReadyPlaysTheNewFileTwice: /a arms the timer, then ready arrives.
// /b plays at once and becomes the pending path, so the armed tick plays /b again. Page messages
// add no action, so the action lists are shorter than the event lists.
INSTANTIATE_TEST_SUITE_P(
    Handshake, PageHandshakeScenario,
    testing::Values(
        Scenario{"FileBeforeReadyPlaysAtTheFirstTickAfterReady",
                 {"file:/a.frmv", "tick", "tick", "page:ready", "tick"},
                 {"timer", "timer", "timer", "play:/a.frmv"}},
        Scenario{"TwoFilesBeforeReadyPlayOnlyTheSecond",
                 {"file:/a.frmv", "file:/b.frmv", "page:ready", "tick"},
                 {"timer", "play:/b.frmv"}},
        Scenario{"FileWhileReadyPlaysAtOnceWithoutTimer",
                 {"page:ready", "file:/a.frmv", "file:/a.frmv"},
                 {"play:/a.frmv", "play:/a.frmv"}},
        Scenario{"TimerDueAfterReadyPlaysTheNewFileTwice",
                 {"file:/a.frmv", "page:ready", "file:/b.frmv", "tick"},
                 {"timer", "play:/b.frmv", "play:/b.frmv"}},
        Scenario{"ReadyInAnyLetterCase", {"page:ReAdY", "file:/a"}, {"play:/a"}},
        Scenario{
            "NearMissesAreNotReady",
            {"page:ready ", "page: ready", "page:read", "page:readyy", "page:", "file:/a", "tick"},
            {"timer", "timer"}},
        Scenario{"ReadyIsNeverWithdrawn", {"page:READY", "page:stopped", "file:/a"}, {"play:/a"}},
        Scenario{"AfterTheTimerPlayedLaterFilesPlayAtOnce",
                 {"file:/a", "page:ready", "tick", "file:/b"},
                 {"timer", "play:/a", "play:/b"}},
        Scenario{"ClickDuringACallOpensTheDialogAtTheNextTick",
                 {"busyclick", "tick"},
                 {"timer", "dialog"}},
        Scenario{"ClicksDuringOneCallOpenOneDialog",
                 {"page:ready", "busyclick", "busyclick", "tick"},
                 {"timer", "dialog"}},
        Scenario{"ClickDuringACallWhileAFileWaitsKeepsTheFileWaiting",
                 {"file:/a", "busyclick", "tick", "page:ready", "tick"},
                 {"timer", "timer", "dialog", "play:/a"}}),
    [](const testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

// Before ready, a tick leaves "/a" pending and the handshake still waiting. After ready, the tick
// plays it, arms no timer and clears both.
TEST(PageHandshake, TimerTickEmptiesThePendingPathOnlyOnceReady) {
  PageHandshake handshake;
  handshake.FileChosen("/a");
  handshake.TimerTick();
  EXPECT_EQ(handshake.PendingPath(), "/a");
  EXPECT_TRUE(handshake.IsWaiting());

  // PageMessage reports true for a ready message, here in mixed case.
  EXPECT_TRUE(handshake.PageMessage("Ready"));
  const PageHandshake::Step step = handshake.TimerTick();
  EXPECT_EQ(step.play, "/a");
  EXPECT_FALSE(step.startTimer);
  EXPECT_EQ(handshake.PendingPath(), "");
  EXPECT_FALSE(handshake.IsWaiting());
}

// Only the five letters of "ready", in any ASCII letter case, are accepted. Padding, a trailing
// NUL, a non-ASCII letter or a long string are rejected.
TEST(PageHandshake, ReadyMessageIsExactlyFiveLettersInAnyCase) {
  for (const char* ready : {"ready", "READY", "Ready", "rEADY"}) {
    EXPECT_TRUE(PageHandshake::IsReadyMessage(ready)) << ready;
  }
  // The length argument keeps the NUL, which a plain char* literal would cut off.
  const std::string withNul("ready\0", 6);
  for (const std::string& other : {std::string("ready "), std::string("\tready"), withNul,
                                   std::string("réady"), std::string(4096, 'r')}) {
    EXPECT_FALSE(PageHandshake::IsReadyMessage(other)) << other.size();
  }
}

}  // namespace

}  // namespace clip::shell
