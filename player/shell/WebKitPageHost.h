#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>

typedef struct _WebKitWebView WebKitWebView;

namespace clip::shell {

// The WebKitGTK side of the player's HTML view: what the engine itself must be told
// so that the page and the program can talk. Set up on the native view before it
// loads the page, since the page says "ready" while it loads.
// - Page to program: the engine has no `window.external`, so a script injected at
//   document start gives every page one whose onJsFuncClick(text) posts the text to
//   a script message handler; the text arrives in onMessage on the GUI thread.
// - Program to page: Evaluate runs a script and waits for its answer, pumping the
//   GUI loop meanwhile, and gives up after a time-out.
// - alert(): shown through onAlert, which returns once the user has closed the box;
//   confirm() and prompt() stay with the engine.
// - Autoplay: the program's own page may start media with sound without a click.
// wxWebView (3.2.2) offers AddUserScript, AddScriptMessageHandler and RunScriptAsync, but
// no hook on the engine's script dialogs: an alert() could be neither shown as the
// program's own message box nor seen to block an evaluation, which the evaluation guard
// needs to tell a page held by an open box from a stuck one. Hence the engine's signals.
class WebKitPageHost {
 public:
  // How the program reacts to the page.
  struct Callbacks {
    std::function<void(const std::string&)> onMessage;  // text given to onJsFuncClick
    std::function<void(const std::string&)> onAlert;    // text of an alert(), shown modally
    // The page went fullscreen (true) or left it (false); the engine makes the window
    // fullscreen or gives it back, the program lays out what it shows.
    std::function<void(bool)> onFullScreen;
  };

  // How an evaluation ended.
  enum class Result {
    Answered,  // the script ran and answered with a string
    Failed,    // the engine could not run the script or it answered no string
    TimedOut,  // no answer in time: the web process is taken to be stuck
    Blocked,   // a script box is open, so the page cannot answer before it closes
  };

  // Longest page message passed on; the page only ever needs a few characters.
  static constexpr std::size_t kMaxMessageBytes = 64 * 1024;

  // Sets up the message handler, the injected script, the alert hook, the cache
  // policy and the engine features the page uses on a view that has not loaded the
  // player page yet.
  WebKitPageHost(WebKitWebView* view, Callbacks callbacks);
  // Disconnects from the view, which lives on in its owner.
  ~WebKitPageHost();
  WebKitPageHost(const WebKitPageHost&) = delete;
  WebKitPageHost& operator=(const WebKitPageHost&) = delete;

  // Runs script in the page and waits up to timeout for its string answer. Time
  // spent on a script box the user is reading does not count.
  Result Evaluate(const std::string& script, std::chrono::milliseconds timeout,
                  std::string& answer);
  // Asks the page to leave fullscreen, without waiting; onFullScreen(false) follows.
  void LeaveFullScreen();
  // Gives the page the keyboard focus, so that the player's keys reach it without a click.
  void FocusPage();
  // Removes what the engine keeps of the pages it has shown (service workers, caches,
  // storage) for every origin, then calls done on the GUI thread; done is dropped if the
  // host goes first.
  void ForgetStoredPages(std::function<void()> done);
  // Ends a web process that stopped answering and loads the page again.
  void RestartWebProcess();
  // Whether a script box (alert) is open right now.
  bool IsShowingScriptBox() const { return m_openBoxes > 0; }

 private:
  struct Signals;
  friend struct Signals;

  WebKitWebView* m_view;
  Callbacks m_callbacks;
  int m_openBoxes = 0;
  // Shared with callbacks that may outlive the host: false once it is gone.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  std::chrono::steady_clock::time_point m_lastBoxClosed{};
};

}  // namespace clip::shell
