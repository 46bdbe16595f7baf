#include "player/shell/CEasyHtmlView.h"

#include <wx/dnd.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/webview.h>

#include <gtk/gtk.h>

#include "player/shell/ScriptCall.h"
#include "player/shell/WebKitPageHost.h"

namespace clip::shell {

namespace {

wxString FromUtf8(std::string_view text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// Counts a script call in progress for as long as it lives, its failure box included.
class CallScope {
 public:
  explicit CallScope(int& depth) : m_depth(depth) { ++m_depth; }
  ~CallScope() { --m_depth; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  int& m_depth;
};

}  // namespace

CEasyHtmlView::CEasyHtmlView() : m_caption(FromUtf8(kAlertCaption)) {}

CEasyHtmlView::~CEasyHtmlView() {
  // The host lets go of the native view while the browser window still exists.
  m_host.reset();
}

bool CEasyHtmlView::CreateAsControl(const wxRect& rect, wxWindow* parent, int id) {
  if (!wxPanel::Create(parent, id, rect.GetPosition(), rect.GetSize(),
                       wxBORDER_NONE | wxCLIP_CHILDREN | wxTAB_TRAVERSAL)) {
    return false;
  }
  m_browser = wxWebView::New(this, wxID_ANY, wxWebViewDefaultURLStr);
  if (m_browser == nullptr) return false;

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(m_browser, 1, wxEXPAND);
  SetSizer(sizer);
  Layout();

  WebKitPageHost::Callbacks callbacks;
  callbacks.onMessage = [this](const std::string& text) { OnJsFuncClick(text); };
  callbacks.onAlert = [this](const std::string& text) {
    OnShowMessage(FromUtf8(text), m_caption, wxOK | wxICON_EXCLAMATION);
  };
  callbacks.onFullScreen = [this](bool on) {
    if (m_fullScreenHandler) m_fullScreenHandler(on);
  };
  m_host = std::make_unique<WebKitPageHost>(
      static_cast<WebKitWebView*>(m_browser->GetNativeBackend()), std::move(callbacks));
  m_browser->Bind(wxEVT_WEBVIEW_LOADED, &CEasyHtmlView::OnDocumentComplete, this);
  return true;
}

void CEasyHtmlView::Navigate(const wxString& url) {
  if (m_browser == nullptr) return;
  m_navigated = true;
  m_browser->LoadURL(url);
}

void CEasyHtmlView::NavigateAfresh(const wxString& url) {
  if (m_browser == nullptr) return;
  m_navigated = true;
  m_host->ForgetStoredPages([this, url] { m_browser->LoadURL(url); });
}

bool CEasyHtmlView::InvokeScript(const std::string& name, std::string* result) {
  return InvokeScript(name, {}, result);
}

bool CEasyHtmlView::InvokeScript(const std::string& name, const std::vector<std::string>& args,
                                 std::string* result) {
  CallScope scope(m_callDepth);
  // Before the page has loaded, a name like "stop" would find the browser's own
  // window.stop, so the view keeps track of the load itself.
  if (!m_documentLoaded || !m_host) {
    ShowFailure(std::string(ScriptCall::kNoDocumentText));
    return false;
  }
  std::string answer;
  switch (m_host->Evaluate(ScriptCall::Build(name, args), m_scriptTimeout, answer)) {
    case WebKitPageHost::Result::Answered:
      break;
    case WebKitPageHost::Result::TimedOut:
      // A stuck web process would block every later call too: start it afresh.
      m_documentLoaded = false;
      m_host->RestartWebProcess();
      ShowFailure(std::string(ScriptCall::kTimeoutText));
      return false;
    case WebKitPageHost::Result::Failed:
    case WebKitPageHost::Result::Blocked:
      ShowFailure(std::string(ScriptCall::kNoTextText));
      return false;
  }
  const ScriptCall::Verdict verdict = ScriptCall::Parse(answer);
  if (verdict.outcome == ScriptCall::Outcome::UnknownName && m_optionalCall) return false;
  if (verdict.outcome != ScriptCall::Outcome::Done) {
    ShowFailure(ScriptCall::FailureText(verdict));
    return false;
  }
  if (result != nullptr) *result = verdict.text;
  return true;
}

bool CEasyHtmlView::InvokeOptionalScript(const std::string& name,
                                         const std::vector<std::string>& args) {
  m_optionalCall = true;
  const bool done = InvokeScript(name, args);
  m_optionalCall = false;
  return done;
}

void CEasyHtmlView::SetFullScreenHandler(std::function<void(bool)> handler) {
  m_fullScreenHandler = std::move(handler);
}

void CEasyHtmlView::LeaveFullScreen() {
  if (m_host) m_host->LeaveFullScreen();
}

void CEasyHtmlView::FocusPage() {
  if (m_host) m_host->FocusPage();
}

void CEasyHtmlView::OnJsFuncClick(const std::string& text) {
  if (m_pageMessageHandler) m_pageMessageHandler(text);
}

void CEasyHtmlView::SetFileDropTarget(wxDropTarget* target) {
  // The engine takes drops on its own widget, which lies inside this window; without
  // that, a drop on the page goes up to this window's target.
  if (m_browser != nullptr) gtk_drag_dest_unset(GTK_WIDGET(m_browser->GetNativeBackend()));
  SetDropTarget(target);
}

void CEasyHtmlView::SetPageMessageHandler(std::function<void(const std::string&)> handler) {
  m_pageMessageHandler = std::move(handler);
}

bool CEasyHtmlView::IsBusy() const {
  return m_callDepth > 0 || (m_host && m_host->IsShowingScriptBox());
}

int CEasyHtmlView::OnShowMessage(const wxString& text, const wxString& caption, long style) {
  return wxMessageBox(text, caption, style, this);
}

void CEasyHtmlView::OnDocumentComplete(wxWebViewEvent& event) {
  // The blank page the browser starts on is no document of ours.
  if (m_navigated && event.GetURL() != wxWebViewDefaultURLStr) m_documentLoaded = true;
  event.Skip();
}

void CEasyHtmlView::ShowFailure(const std::string& text) {
  OnShowMessage(FromUtf8(text), wxEmptyString, wxOK);
}

}  // namespace clip::shell
