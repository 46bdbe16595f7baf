#include "player/shell/PageHandshake.h"

#include <utility>

#include "player/state/PageMessages.h"

namespace clip::shell {

PageHandshake::Step PageHandshake::FileChosen(const std::string& path) {
  m_pendingPath = path;
  Step step;
  if (m_pageReady) {
    // A timer still due from before "ready" stays armed and plays this path once
    // more at its tick: a page that missed the first call still gets one.
    step.play = path;
  } else if (!m_timerRunning) {
    m_timerRunning = true;
    step.startTimer = true;
  }
  return step;
}

PageHandshake::Step PageHandshake::PlayClickedWhileBusy() {
  m_clickKept = true;
  Step step;
  if (!m_timerRunning) {
    m_timerRunning = true;
    step.startTimer = true;
  }
  return step;
}

PageHandshake::Step PageHandshake::TimerTick() {
  m_timerRunning = false;
  Step step;
  step.openFileDialog = std::exchange(m_clickKept, false);
  // A timer armed only for a kept click has no file to play or to wait for.
  if (step.openFileDialog && m_pendingPath.empty()) return step;
  if (m_pageReady) {
    step.play = std::exchange(m_pendingPath, std::string());
  } else {
    m_timerRunning = true;
    step.startTimer = true;
  }
  return step;
}

bool PageHandshake::PageMessage(std::string_view text) {
  if (!IsReadyMessage(text)) return false;
  m_pageReady = true;
  return true;
}

bool PageHandshake::IsReadyMessage(std::string_view text) {
  // Compared in place: the text comes from the page and may be of any length.
  constexpr std::string_view kReady = state::page_message::kReady;
  if (text.size() != kReady.size()) return false;
  for (std::size_t i = 0; i < kReady.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kReady[i]) return false;
  }
  return true;
}

}  // namespace clip::shell
