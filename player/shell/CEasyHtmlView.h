#pragma once
#include <wx/panel.h>
#include <wx/string.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class wxDropTarget;
class wxWebView;
class wxWebViewEvent;

namespace clip::shell {

class WebKitPageHost;

// The player's embedded browser: a child window of the dialog that holds a web view
// filling it, and the bridge between the page and the program. The page reaches
// the program through window.external.onJsFuncClick(text); the program calls any
// global page function by name with string arguments (InvokeScript). A failed call
// is reported in a message box owned by the view. The browser keeps its own
// context menu, and page scripts run without prompts.
class CEasyHtmlView : public wxPanel {
 public:
  // Caption put on the page's alert() boxes instead of the engine's default one.
  static constexpr const char* kAlertCaption = "KOVAN HTMLVIEW";
  // How long a page function may run, by default, before the page counts as stuck.
  static constexpr std::chrono::milliseconds kDefaultScriptTimeout{5000};

  // A view without a window yet; CreateAsControl makes it.
  CEasyHtmlView();
  ~CEasyHtmlView() override;

  // Creates the view and its browser as a child of parent in rect; false on failure.
  bool CreateAsControl(const wxRect& rect, wxWindow* parent, int id);
  // Loads the page at url.
  void Navigate(const wxString& url);
  // Loads the page at url once the engine has forgotten every page it stored before.
  void NavigateAfresh(const wxString& url);
  // Calls the page function name with args in order; result (if given) receives the
  // function's return value as a string. False, after a message box, on failure.
  bool InvokeScript(const std::string& name, const std::vector<std::string>& args,
                    std::string* result = nullptr);
  // InvokeScript with no arguments.
  bool InvokeScript(const std::string& name, std::string* result = nullptr);
  // InvokeScript of a function the page may leave out: a page without it is no failure
  // (false, no message box).
  bool InvokeOptionalScript(const std::string& name, const std::vector<std::string>& args);
  // Receives the page's onJsFuncClick text; passes it to the page-message handler.
  void OnJsFuncClick(const std::string& text);
  // Sets where onJsFuncClick texts go (the player dialog).
  void SetPageMessageHandler(std::function<void(const std::string&)> handler);
  // Sets who lays the window out when the page enters (true) or leaves (false) fullscreen.
  void SetFullScreenHandler(std::function<void(bool)> handler);
  // Asks the page to leave fullscreen; the fullscreen handler hears of it.
  void LeaveFullScreen();
  // Moves the keyboard focus into the page.
  void FocusPage();
  // Gives files dropped on the page to target (owned by the view from then on) instead
  // of the browser, which would navigate to them.
  void SetFileDropTarget(wxDropTarget* target);
  // Whether a page has finished loading since Navigate.
  bool HasDocument() const { return m_documentLoaded; }
  // Whether a script call or an alert box is in progress; another call must wait.
  bool IsBusy() const;
  // Sets how long a page function may run before the page counts as stuck and its
  // web process is restarted.
  void SetScriptTimeout(std::chrono::milliseconds timeout) { m_scriptTimeout = timeout; }

 protected:
  // Shows a message box owned by the view and returns the button pressed; the place
  // where every box of the view goes through.
  virtual int OnShowMessage(const wxString& text, const wxString& caption, long style);

 private:
  void OnDocumentComplete(wxWebViewEvent& event);
  void ShowFailure(const std::string& text);

  wxWebView* m_browser = nullptr;
  std::unique_ptr<WebKitPageHost> m_host;
  std::function<void(const std::string&)> m_pageMessageHandler;
  std::function<void(bool)> m_fullScreenHandler;
  wxString m_caption;
  bool m_documentLoaded = false;
  bool m_navigated = false;
  int m_callDepth = 0;
  bool m_optionalCall = false;
  std::chrono::milliseconds m_scriptTimeout = kDefaultScriptTimeout;
};

}  // namespace clip::shell
