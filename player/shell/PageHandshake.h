#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace clip::shell {

// When the player dialog may hand a chosen file to its page. The page can take a
// `playMovie` call only after it has said "ready"; a file chosen before that waits
// as the pending path while a 100 ms wait timer keeps looking. The dialog feeds
// its events in and carries out the step it gets back, so the rules run without a
// window or a timer.
class PageHandshake {
 public:
  // What the dialog must do after an event.
  struct Step {
    bool startTimer = false;          // arm the wait timer (100 ms, once)
    std::optional<std::string> play;  // play this path now
    bool openFileDialog = false;      // show the file dialog for a click that was kept
  };

  // The user chose a file: played at once when the page is ready, otherwise kept.
  Step FileChosen(const std::string& path);
  // The play button was clicked while a call into the page held the loop: the click is
  // kept, and the first tick of the wait timer after the call opens the file dialog.
  Step PlayClickedWhileBusy();
  // The wait timer fired (it is no longer running): opens the file dialog for a kept
  // click; plays the pending path once the page is ready, otherwise asks for the timer
  // again while a file waits.
  Step TimerTick();
  // A message from the page; "ready" in any letter case marks the page ready for
  // good. Returns whether the text was that message.
  bool PageMessage(std::string_view text);

  // True for "ready" in any letter case and for nothing else.
  static bool IsReadyMessage(std::string_view text);

  // Whether the page has said "ready".
  bool IsReady() const { return m_pageReady; }
  // Whether the wait timer is running.
  bool IsWaiting() const { return m_timerRunning; }
  // The last chosen file not yet played from a timer tick.
  const std::string& PendingPath() const { return m_pendingPath; }

 private:
  std::string m_pendingPath;
  bool m_timerRunning = false;
  bool m_pageReady = false;
  bool m_clickKept = false;
};

}  // namespace clip::shell
