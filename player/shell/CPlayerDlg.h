#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "player/media/media_registry.h"
#include "player/shell/CourseSession.h"
#include "player/shell/LicensedUnlocker.h"
#include "player/shell/PageHandshake.h"
#include "player/shell/SealedUnlocker.h"
#include "player/state/ResumeStore.h"
#include "player/state/WindowPlacement.h"

namespace clip::http {
class loopback_server;
}

namespace clip::shell {

class CEasyHtmlView;

// The player's main window: one "播放文件..." button above the embedded player page.
// It owns the view, the loopback server that serves the page and the media, and the
// media registry. A chosen file is registered under a fresh media name and the page
// is told to play that name, once the page has said "ready".
class CPlayerDlg : public wxDialog {
 public:
  // Resource and timer IDs keep the dialog framework's upper-case names; every other
  // constant is kName.
  // The play button.
  static constexpr int IDC_PLAY_FILE = 1000;
  // The embedded view.
  static constexpr int IDC_HTML_VIEW = 1125;
  // The wait-for-page timer.
  static constexpr int WAIT_TIMER_ID = 1;
  // Period of the wait timer, in milliseconds.
  static constexpr int kWaitPeriodMs = 100;
  // Height of the band above the view that holds the button, in pixels.
  static constexpr int kTopBand = 30;

  // Builds the window, the server (listening at once) and the registry; the view
  // window comes when the dialog is shown.
  CPlayerDlg();
  ~CPlayerDlg() override;

  // Whether the server could listen on a loopback port.
  bool HasServer() const { return m_server != nullptr; }
  // Why the server could not be set up, one line per port tried.
  const std::string& ServerError() const { return m_serverError; }
  // The port the server listens on, 0 without a server.
  unsigned short ServerPort() const;
  // The end of the window's life after the modal run: the view goes, the server
  // stops (waiting for its thread), then every media source is closed.
  void ShutDown();
  // Plays the file at path once the page is ready, as if it had been chosen in the file
  // dialog: `clipview FILE` and files dropped on the window come this way.
  void OpenFile(const std::string& path);

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnPlayFile(wxCommandEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnMove(wxMoveEvent& event);
  // Puts the window where it was when the player last closed, fitted onto the displays.
  void RestorePlacement();
  // Notes where the window stands and whether it is maximised, for the next launch.
  void RememberPlacement();
  void OnCharHook(wxKeyEvent& event);
  void OnPageMessage(const std::string& text);
  void Apply(const PageHandshake::Step& step);
  void PlayFile(const std::string& path);
  // Asks for an http(s) address (the page menu's 打开网址) and opens it.
  void ChooseAddress();
  // Says on stderr (problem) and in the page (cause, a key of the page's showFailure) that the
  // file at path cannot be played.
  void ShowUnplayable(const std::string& path, std::string_view problem, const std::string& cause);
  // Shows the file dialog and hands a chosen file to the handshake.
  void ChooseFile();
  void OnFullScreen(bool on);
  void SaveResume(bool now);
  // Takes the requests of the page's right-click menu ("open" a file, "about" the program);
  // true when text was one of them.
  bool OnMenuMessage(const std::string& text);
  // Takes the page's course messages ("play:<i>", "resume:<i>", "duration:<s>", the
  // countdown's start and end); true when text was one of them.
  bool OnCourseMessage(const std::string& text);
  // Hands the page the course around the file about to play under name: the folder's list
  // and the subtitle tracks (registered with the server for that name).
  void LoadCourse(const std::string& name);
  // Offers the recent files while nothing plays.
  void ShowRecent();
  // Says in the page that the file at path waits for its password, with the rest of its
  // course around it; the page's "unlock" asks for the password again.
  void ShowLocked(const std::string& path);
  // Says in the page why no licence lets the licensed file at path play, with this machine's
  // 机器码 when the seller needs it, and the rest of its course around it.
  void ShowLicense(const std::string& path, const LicensedUnlocker::Result& licensed);
  // Keeps the licence file at path (dropped, opened or named on the command line) and plays the
  // lesson that waited for one; a file that is no licence is said so in the page.
  void TakeLicense(const std::string& path);
  // Gives the keyboard to the page, the window first when another one has it.
  void FocusPageAndWindow();

  CEasyHtmlView* m_htmlView = nullptr;  // a child window, so the window tree owns it
  std::unique_ptr<http::loopback_server> m_server;
  media::media_registry m_registry;
  // Holds the last password that opened a sealed file, in memory only.
  SealedUnlocker m_unlocker;
  std::string m_serverError;
  PageHandshake m_handshake;
  wxTimer m_waitTimer;
  state::ResumeStore m_resume;
  std::string m_playingKey;     // identity of the file playing, empty when none is
  std::string m_playingName;    // the media name the page plays it by
  std::string m_lockedPath;     // the file waiting for its password, empty when none is
  bool m_unlockQueued = false;  // the page's "unlock" waits to be carried out
  std::string m_licensePath;    // the licensed file waiting for a licence, empty when none is
  bool m_fullScreen = false;
  CourseSession m_course;
  bool m_countdown = false;  // the page counts down to the next file
  std::chrono::steady_clock::time_point m_lastSave{};
  // The window's frame as last seen neither maximised nor fullscreen, and whether it was
  // maximised then; kept in the resume store as the program ends.
  state::WindowPlacement m_placement;
  bool m_placementSeen = false;
  // Where the kept placement puts the window once it shows, and whether it is maximised then.
  std::optional<wxPoint> m_restoredPosition;
  bool m_maximiseWhenShown = false;
};

}  // namespace clip::shell
