#include "player/shell/CPlayerDlg.h"

#include <wx/button.h>
#include <wx/display.h>
#include <wx/filedlg.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/msgdlg.h>
#include <wx/textdlg.h>
#include <wx/thread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "ClipVersion.h"
#include "container/SealedKey.h"
#include "desktop/ExeDirectory.h"
#include "desktop/FileDialogWildcard.h"
#include "desktop/FileDropTarget.h"
#include "desktop/InstalledData.h"
#include "desktop/PathExists.h"
#include "desktop/WindowIcons.h"
#include "player/course/CourseList.h"
#include "player/http/loopback_server.h"
#include "player/http/new_media_name.h"
#include "player/http/open_first_server.h"
#include "player/shell/BuyerMark.h"
#include "player/shell/CEasyHtmlView.h"
#include "player/shell/CPasswordDlg.h"
#include "player/state/FileIdentity.h"
#include "player/state/PageMessages.h"
#include "player/state/PageReport.h"
#include "remote/RemoteByteSource.h"

namespace clip::shell {

using clip::desktop::FileDialogWildcard;
using clip::desktop::FileDropTarget;
using clip::desktop::GetExeDirectory;
using clip::desktop::InstalledData;
using clip::desktop::LoadWindowIcons;
using clip::desktop::PathExists;
using clip::desktop::WithoutTrailingSeparators;
using clip::http::kPlayerServerAddress;
using clip::http::kPlayerServerPorts;
using clip::http::loopback_server;
using clip::http::new_media_name;
using clip::http::open_first_server;
using clip::media::g_mediaRegistry;
using clip::state::FileIdentity;
using clip::state::PageReport;
namespace page_message = clip::state::page_message;
using clip::state::ResumeStore;

namespace {

constexpr char kTitle[] = "KovanFLV视频加密系统--播放器演示";
constexpr char kPlayButtonText[] = "播放文件...";
constexpr char kFileFilter[] =
    "FrmV Video(*.frmv)|*.frmv|Flv Video(*.flv)|*.flv|F4V Video (*.f4v)|*.f4v|"
    "MP4 Video(*.mp4)|*.mp4|授权文件(*.license)|*.license|All Files(*.*)|*.*";
// The resume store is written at most this often while reports come in, and at once
// when a file is left or the program ends.
constexpr std::chrono::seconds kSavePeriod{5};

// Why the file at path cannot be played, found before anything is asked of it; nothing when it
// can be read.
std::optional<std::string_view> ReadProblem(const std::string& path) {
  if (!PathExists(path)) return "no such file";
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return "is a folder";
  if (!std::ifstream(path, std::ios::binary).is_open()) return "cannot be read";
  return std::nullopt;
}

// Seconds as the page's playMovie takes them: decimal text, 3 decimals.
std::string DecimalSeconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

CPlayerDlg::CPlayerDlg()
    : wxDialog(nullptr, wxID_ANY, wxString::FromUTF8(kTitle), wxDefaultPosition, wxDefaultSize,
               // GTK maximises only a window that may be resized: without the border the
               // window manager is told its smallest and largest size are both this one.
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                   wxRESIZE_BORDER),
      m_waitTimer(this, WAIT_TIMER_ID),
      m_resume(ResumeStore::DefaultFile(std::getenv("XDG_STATE_HOME"), std::getenv("HOME"))) {
  // An unreadable store starts empty; it is written anew at the next save.
  m_resume.Load();
  // 638 x 351 dialog units, but never larger than the screen's work area: the units
  // follow the system font, which is larger here than on the system the size was
  // chosen for.
  const wxRect work = wxGetClientDisplayRect();
  const wxSize wanted = ConvertDialogToPixels(wxSize(638, 351));
  SetClientSize(std::min(wanted.x, work.width), std::min(wanted.y, work.height - 2 * kTopBand));
  // Small enough for any screen, large enough to keep the button and some of the picture.
  SetMinClientSize(ConvertDialogToPixels(wxSize(160, 90)));
  RestorePlacement();
  auto* play =
      new wxButton(this, IDC_PLAY_FILE, wxString::FromUTF8(kPlayButtonText),
                   ConvertDialogToPixels(wxPoint(7, 0)), ConvertDialogToPixels(wxSize(50, 16)));
  play->SetDefault();

  // The page beside the program or installed with it; without either, the program's
  // folder, where the server then finds nothing to serve.
  std::string documentRoot = InstalledData::FindPageRoot(GetExeDirectory());
  if (documentRoot.empty()) documentRoot = WithoutTrailingSeparators(GetExeDirectory());
  m_server = open_first_server<loopback_server>(
      kPlayerServerPorts,
      [&documentRoot](const std::string& port) {
        return std::make_unique<loopback_server>(kPlayerServerAddress, port, documentRoot);
      },
      m_serverError);

  // Files dropped on the button band; the view takes those dropped on the page.
  SetDropTarget(new FileDropTarget([this](const std::string& path) { OpenFile(path); }));
  Bind(wxEVT_INIT_DIALOG, &CPlayerDlg::OnInitDialog, this);
  Bind(wxEVT_BUTTON, &CPlayerDlg::OnPlayFile, this, IDC_PLAY_FILE);
  Bind(wxEVT_TIMER, &CPlayerDlg::OnTimer, this, WAIT_TIMER_ID);
  Bind(wxEVT_SIZE, &CPlayerDlg::OnSize, this);
  Bind(wxEVT_MOVE, &CPlayerDlg::OnMove, this);
  Bind(wxEVT_MAXIMIZE, [this](wxMaximizeEvent& event) {
    event.Skip();
    RememberPlacement();
  });
  Bind(wxEVT_CHAR_HOOK, &CPlayerDlg::OnCharHook, this);
}

CPlayerDlg::~CPlayerDlg() = default;

unsigned short CPlayerDlg::ServerPort() const {
  return m_server ? m_server->local_port() : 0;
}

void CPlayerDlg::OnInitDialog(wxInitDialogEvent& event) {
  event.Skip();
  // GTK gives the program no system menu, so there is no About entry to add or swallow.
  SetIcons(LoadWindowIcons("clipview"));
  g_mediaRegistry = &m_registry;
  // A remote file replaced on the server while it plays has ended its stream: the page says
  // so in place of the words for a cut stream. Told on the server's thread.
  media::decrypting_media_source::on_remote_change([this](const std::string& name) {
    CallAfter([this, name] {
      if (m_htmlView != nullptr && !name.empty() && name == m_playingName) {
        m_htmlView->InvokeOptionalScript("showFailure", {"changed"});
      }
    });
  });
  if (m_server) m_server->run();
  // The toolkit centres a dialog as it shows it, and a window manager may not maximise a
  // window before it is mapped: both are asked of the shown window.
  if (m_restoredPosition) {
    CallAfter([this] {
      Move(*m_restoredPosition, wxSIZE_ALLOW_MINUS_ONE);
      if (m_maximiseWhenShown) Maximize();
    });
  }

  wxRect rect = GetClientRect();
  rect.y += kTopBand;
  rect.height = std::max(0, rect.height - kTopBand);
  m_htmlView = new CEasyHtmlView;
  m_htmlView->CreateAsControl(rect, this, IDC_HTML_VIEW);
  m_htmlView->SetPageMessageHandler([this](const std::string& text) { OnPageMessage(text); });
  m_htmlView->SetFullScreenHandler([this](bool on) { OnFullScreen(on); });
  m_htmlView->SetFileDropTarget(
      new FileDropTarget([this](const std::string& path) { OpenFile(path); }));
  // The port really bound: 881 unless it was taken or needs privileges.
  const wxString page = wxString::Format("http://%s:%u/player/player.html", kPlayerServerAddress,
                                         static_cast<unsigned>(ServerPort()));
  // The page keeps nothing in the engine. What earlier launches and installs left there, per
  // origin and so per port (service workers, caches), is cleared before the page loads, so
  // that nothing piles up in the user's folder from launch to launch.
  m_htmlView->NavigateAfresh(page);
}

void CPlayerDlg::OnPlayFile(wxCommandEvent&) {
  // A click while a script call holds the loop is kept rather than run inside the call;
  // the call ends within the view's time-out and the wait timer opens the dialog then.
  if (m_htmlView != nullptr && m_htmlView->IsBusy()) {
    Apply(m_handshake.PlayClickedWhileBusy());
    return;
  }
  ChooseFile();
}

void CPlayerDlg::ChooseFile() {
  wxFileDialog dialog(this, wxFileSelectorPromptStr, wxEmptyString, "*.flv",
                      wxString::FromUTF8(FileDialogWildcard(kFileFilter)),
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(0);
  if (dialog.ShowModal() != wxID_OK) return;
  Apply(m_handshake.FileChosen(std::string(dialog.GetPath().fn_str())));
}

void CPlayerDlg::ChooseAddress() {
  wxTextEntryDialog dialog(this,
                           wxString::FromUTF8("视频文件或课程的网址（http:// 或 https://）："),
                           wxString::FromUTF8("打开网址"));
  if (dialog.ShowModal() != wxID_OK) return;
  const std::string address(dialog.GetValue().Trim().Trim(false).utf8_str());
  if (!remote::RemoteByteSource::IsRemoteAddress(address)) {
    wxMessageBox(wxString::FromUTF8("网址须以 http:// 或 https:// 开头。"), GetTitle(),
                 wxOK | wxICON_ERROR, this);
    return;
  }
  OpenFile(address);
}

void CPlayerDlg::OpenFile(const std::string& given) {
  std::string path = given;
  // A folder (named on the command line or dropped) plays its first file not yet watched;
  // a folder without one goes on as chosen, to be reported as what cannot be played.
  std::error_code error;
  if (std::filesystem::is_directory(given, error)) {
    if (std::string first = CourseSession::FirstToPlay(given, m_resume); !first.empty()) {
      path = std::move(first);
    }
  }
  PageHandshake::Step step = m_handshake.FileChosen(path);
  // A drop can come while a script call holds the loop; the page takes no second call
  // then, so the wait timer plays the path (now the pending one) after the call.
  if (step.play && m_htmlView != nullptr && m_htmlView->IsBusy()) {
    step.play.reset();
    step.startTimer = true;
  }
  Apply(step);
}

void CPlayerDlg::OnTimer(wxTimerEvent&) {
  // A tick that finds a script call or a script box holding the loop waits for the
  // next one, so calls into the page never nest.
  if (m_htmlView != nullptr && m_htmlView->IsBusy()) {
    m_waitTimer.StartOnce(kWaitPeriodMs);
    return;
  }
  Apply(m_handshake.TimerTick());
}

void CPlayerDlg::Apply(const PageHandshake::Step& step) {
  if (step.startTimer) m_waitTimer.StartOnce(kWaitPeriodMs);
  if (step.play) PlayFile(*step.play);
  if (step.openFileDialog) ChooseFile();
}

void CPlayerDlg::RestorePlacement() {
  const std::optional<state::WindowPlacement>& stored = m_resume.Window();
  if (!stored) return;
  // The primary display first: a window found on no display is put there.
  std::vector<state::WindowPlacement::Rect> displays;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    const wxDisplay display(i);
    const wxRect area = display.GetClientArea();
    const state::WindowPlacement::Rect rect{area.x, area.y, area.width, area.height};
    displays.insert(display.IsPrimary() ? displays.begin() : displays.end(), rect);
  }
  const wxSize smallest = GetMinSize();
  const state::WindowPlacement::Rect frame =
      stored->FitTo(displays, std::max(smallest.x, 1), std::max(smallest.y, 1));
  // A display to the left of or above the primary one has negative coordinates, -1 among them.
  SetSize(frame.x, frame.y, frame.width, frame.height, wxSIZE_ALLOW_MINUS_ONE);
  m_restoredPosition = wxPoint(frame.x, frame.y);
  m_maximiseWhenShown = stored->maximised;
}

void CPlayerDlg::RememberPlacement() {
  // The frame of a maximised or fullscreen window is the screen's; the one to keep is the frame
  // it goes back to.
  if (!IsShown() || IsIconized() || m_fullScreen) return;
  m_placement.maximised = IsMaximized();
  if (!m_placement.maximised) {
    const wxRect frame = GetRect();
    m_placement.frame = {frame.x, frame.y, frame.width, frame.height};
  }
  m_placementSeen = true;
}

void CPlayerDlg::OnMove(wxMoveEvent& event) {
  event.Skip();
  RememberPlacement();
}

void CPlayerDlg::OnSize(wxSizeEvent&) {
  RememberPlacement();
  // The default handling is left out: it stretches a window's only child (the button,
  // before the view exists) over the whole client area.
  if (m_htmlView == nullptr) return;
  const wxSize client = GetClientSize();
  const int band = m_fullScreen ? 0 : kTopBand;
  m_htmlView->SetSize(0, band, client.x, std::max(0, client.y - band));
  m_htmlView->Refresh();
}

void CPlayerDlg::OnCharHook(wxKeyEvent& event) {
  // Escape ends the dialog as its Cancel does, wherever the focus is (the dialog has
  // no Cancel button for the toolkit to find).
  if (event.GetKeyCode() == WXK_ESCAPE && event.GetModifiers() == wxMOD_NONE) {
    // During the page's countdown to the next file, Escape cancels the countdown.
    if (m_countdown && m_htmlView != nullptr && !m_htmlView->IsBusy()) {
      m_countdown = false;
      m_htmlView->InvokeOptionalScript("cancelCountdown", {});
      return;
    }
    // In fullscreen, Escape only leaves fullscreen.
    if (m_fullScreen && m_htmlView != nullptr) {
      m_htmlView->LeaveFullScreen();
      return;
    }
    EndModal(wxID_CANCEL);
    return;
  }
  event.Skip();
}

void CPlayerDlg::OnPageMessage(const std::string& text) {
  if (m_handshake.PageMessage(text)) {
    // Queued: the page is still inside its message when this runs.
    if (m_playingKey.empty() && m_handshake.PendingPath().empty())
      CallAfter([this] { ShowRecent(); });
    return;
  }
  if (text == page_message::kUnlock) {
    // Taken once: a second "unlock" before the dialog opens would open another inside it (the
    // page cannot send one while the dialog is open). Queued, so that the password dialog opens
    // after the page's message has returned.
    if (!m_lockedPath.empty() && !m_unlockQueued) {
      m_unlockQueued = true;
      CallAfter([this] {
        m_unlockQueued = false;
        if (!m_lockedPath.empty()) OpenFile(m_lockedPath);
      });
    }
    return;
  }
  if (OnMenuMessage(text)) return;
  if (OnCourseMessage(text)) return;
  const PageReport report = PageReport::Parse(text);
  if (report.kind == PageReport::Kind::Position && !m_playingKey.empty()) {
    m_resume.SetPosition(m_playingKey, report.position);
    SaveResume(false);
  } else if (report.kind == PageReport::Kind::Settings) {
    m_resume.SetSettings(report.settings);
    SaveResume(false);
  }
}

bool CPlayerDlg::OnMenuMessage(const std::string& text) {
  // The page's menu asks in fixed words; anything else is no request of the menu's. Queued, so
  // that the dialogs open after the page's message has returned.
  if (text == page_message::kOpen) {
    CallAfter([this] {
      wxCommandEvent click;
      OnPlayFile(click);
    });
    return true;
  }
  if (text == page_message::kOpenUrl) {
    CallAfter([this] { ChooseAddress(); });
    return true;
  }
  if (text == page_message::kMachineCode) {
    // Made on first need: asking for it is the need.
    CallAfter([this] {
      if (m_htmlView != nullptr) {
        m_htmlView->InvokeOptionalScript("showMachineCode", {LicensedUnlocker::MachineCode()});
      }
    });
    return true;
  }
  if (text == page_message::kAbout) {
    CallAfter([this] {
      wxMessageBox(wxString::FromUTF8("clipview ") + kVersion +
                       wxString::FromUTF8("\n播放 clipseal 加密的视频文件（.frmv）。"),
                   GetTitle(), wxOK | wxICON_INFORMATION, this);
    });
    return true;
  }
  return false;
}

bool CPlayerDlg::OnCourseMessage(const std::string& text) {
  // The page's messages are untrusted: an index is only taken when it names a file the
  // dialog itself listed, and the file is opened as if it had been chosen.
  std::optional<std::string> path;
  if (const auto index = CourseSession::IndexMessage(text, page_message::kPlay, m_course.Size())) {
    path = m_course.PathAt(*index);
  } else if (const auto recent = CourseSession::IndexMessage(text, page_message::kResume, 8)) {
    path = m_course.RecentAt(*recent);
  } else if (text.rfind(page_message::kDuration, 0) == 0) {
    const PageReport report = PageReport::Parse(std::string(page_message::kPosition) +
                                                text.substr(page_message::kDuration.size()));
    if (report.kind == PageReport::Kind::Position && !m_playingKey.empty()) {
      m_resume.SetDuration(m_playingKey, report.position);
    }
    return true;
  } else if (text == page_message::kCountdownOn || text == page_message::kCountdownOff) {
    m_countdown = text == page_message::kCountdownOn;
    return true;
  } else {
    return text.rfind(page_message::kPlay, 0) == 0 || text.rfind(page_message::kResume, 0) == 0;
  }
  // Queued, so that the calls into the page come after the page's message has returned.
  if (path) CallAfter([this, file = *path] { OpenFile(file); });
  return true;
}

void CPlayerDlg::LoadCourse(const std::string& name) {
  // Password-sealed subtitles open with the password of the media where it fits; otherwise
  // the person is asked once per file, and Cancel leaves the media playing without them.
  const auto keys = [this](const std::string& path) -> std::shared_ptr<const container::SealedKey> {
    // The unlocker and its dialog belong to the GUI thread; from another, no key is had.
    if (!wxIsMainThread()) return nullptr;
    const std::string file_name = std::filesystem::path(path).filename().string();
    return m_unlocker.UnlockCompanion(path, [this, &file_name](bool wrong_before) {
      return CPasswordDlg::Ask(this, file_name, wrong_before);
    });
  };
  const CourseSession::Subtitles subtitles = m_course.LoadSubtitles(keys);
  m_registry.set_current_subtitles(name, subtitles.texts);
  m_htmlView->InvokeOptionalScript("setPlaylist", {m_course.PlaylistJson(m_resume)});
  m_htmlView->InvokeOptionalScript("setSubtitles", {subtitles.json});
}

void CPlayerDlg::ShowRecent() {
  if (m_htmlView == nullptr || m_htmlView->IsBusy() || !m_playingKey.empty() ||
      !m_lockedPath.empty() || !m_licensePath.empty()) {
    return;
  }
  m_htmlView->InvokeOptionalScript("showRecent", {m_course.ChooseRecent(m_resume)});
  // The keys 1 to 8 pick a recent file; the play button has the focus until then.
  FocusPageAndWindow();
}

void CPlayerDlg::ShowLocked(const std::string& path) {
  // What played before is left as any other file is left.
  m_htmlView->InvokeScript("stop");
  SaveResume(true);
  m_playingKey.clear();
  m_countdown = false;
  m_lockedPath = path;
  m_licensePath.clear();
  m_htmlView->InvokeOptionalScript("hideLicense", {});
  // The list around the file, so that the rest of the course can be reached without it.
  m_course.Open(path);
  m_htmlView->InvokeOptionalScript("setPlaylist", {m_course.PlaylistJson(m_resume)});
  m_htmlView->InvokeOptionalScript("showLocked", {std::filesystem::path(path).filename().string()});
  // Queued, so that the toolkit's own focus return after the password dialog comes first.
  CallAfter([this] { FocusPageAndWindow(); });
}

void CPlayerDlg::ShowLicense(const std::string& path, const LicensedUnlocker::Result& licensed) {
  std::cerr << "clipview: " << path << ": no licence lets it play ("
            << LicensedUnlocker::Cause(licensed.verdict) << ")\n";
  m_htmlView->InvokeScript("stop");
  SaveResume(true);
  m_playingKey.clear();
  m_countdown = false;
  m_lockedPath.clear();
  m_licensePath = path;
  m_course.Open(path);
  m_htmlView->InvokeOptionalScript("setPlaylist", {m_course.PlaylistJson(m_resume)});
  std::string date;
  if (licensed.when > 0) {
    const auto time = static_cast<std::time_t>(licensed.when);
    std::tm tm{};
    char text[32] = {};
    if (localtime_r(&time, &tm) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    date = text;
  }
  const bool needs_code = licensed.verdict == license::LicenseVerdict::kNotFound ||
                          licensed.verdict == license::LicenseVerdict::kOtherMachine ||
                          licensed.verdict == license::LicenseVerdict::kOtherCourse ||
                          licensed.verdict == license::LicenseVerdict::kOtherSeller;
  m_htmlView->InvokeOptionalScript(
      "showLicense",
      {std::filesystem::path(path).filename().string(), LicensedUnlocker::Cause(licensed.verdict),
       date, needs_code ? LicensedUnlocker::MachineCode() : std::string()});
  CallAfter([this] { FocusPageAndWindow(); });
}

void CPlayerDlg::TakeLicense(const std::string& path) {
  switch (LicensedUnlocker::Keep(path)) {
    case LicensedUnlocker::Kept::Kept:
      // The lesson that waited for it plays now, if this licence lets it.
      if (!m_licensePath.empty()) {
        PlayFile(std::string(m_licensePath));
      } else {
        wxMessageBox(wxString::FromUTF8("授权已保存，可以播放该课程了。"), GetTitle(),
                     wxOK | wxICON_INFORMATION, this);
      }
      return;
    case LicensedUnlocker::Kept::NotALicense:
      std::cerr << "clipview: " << path << ": not a licence, or altered\n";
      m_htmlView->InvokeOptionalScript(
          "showLicense", {std::filesystem::path(path).filename().string(), "damaged", "", ""});
      return;
    case LicensedUnlocker::Kept::WriteFailed:
      wxMessageBox(wxString::FromUTF8("授权无法保存到 ") +
                       wxString::FromUTF8(LicensedUnlocker::KeptFolder()),
                   GetTitle(), wxOK | wxICON_ERROR, this);
      return;
  }
}

void CPlayerDlg::FocusPageAndWindow() {
  if (m_htmlView == nullptr) return;
  if (!IsActive()) Raise();
  m_htmlView->FocusPage();
}

void CPlayerDlg::OnFullScreen(bool on) {
  m_fullScreen = on;
  if (wxWindow* play = FindWindow(IDC_PLAY_FILE)) play->Show(!on);
  SendSizeEvent();
}

void CPlayerDlg::SaveResume(bool now) {
  const auto time = std::chrono::steady_clock::now();
  if (!now && time - m_lastSave < kSavePeriod) return;
  m_lastSave = time;
  // A store that cannot be written costs the viewer a resume point, not the film: the
  // player goes on without telling.
  m_resume.Save();
}

void CPlayerDlg::PlayFile(const std::string& chosen) {
  if (m_htmlView == nullptr) return;
  std::string path = chosen;
  if (course::CourseList::IsCourseFileName(chosen)) {
    // A course file, here or at an address, is the list; its first lesson not yet watched
    // plays, and its lessons keep it as the list while they play.
    std::string problem;
    if (!m_course.OpenCourse(chosen, &problem)) {
      ShowUnplayable(chosen, problem,
                     remote::RemoteByteSource::IsRemoteAddress(chosen) ? "remote" : "corrupted");
      return;
    }
    path = m_course.FirstToPlayInCourse(m_resume);
  }
  // The key a remote file is remembered by: its content's, as its copy on the disk.
  std::string remote_key;
  const bool remote_path = remote::RemoteByteSource::IsRemoteAddress(path);
  // Kept open for the licence's look at the header: the first unit is cached. It asks the
  // server afresh; the unlocker's and the media's opens after it take the head it fetched.
  remote::RemoteOptions first_open;
  first_open.fresh_head = true;
  remote::RemoteByteSource probe(first_open);
  if (remote_path) {
    // The server's word is what the page says: 远程文件无法访问 with the status it gave.
    if (!probe.Open(path)) {
      ShowUnplayable(path, probe.error(),
                     probe.failure() == remote::RemoteFailure::kNotAccessible
                         ? "remote:" + std::to_string(probe.failed_status())
                         : std::string("remote"));
      return;
    }
    // The first unit is cached by Open: no second request.
    std::string head(std::min<std::uint64_t>(probe.Size(), FileIdentity::kHeadBytes), '\0');
    std::uint32_t got = 0;
    if (!head.empty() && probe.ReadBytes(head.data(), static_cast<std::uint32_t>(head.size()), &got,
                                         0) == container::kStatusOk) {
      remote_key = FileIdentity::OfHead(probe.Size(), std::string_view(head.data(), got));
    }
  } else if (const std::optional<std::string_view> problem = ReadProblem(path)) {
    ShowUnplayable(path, *problem, "missing");
    return;
  }
  if (LicensedUnlocker::IsLicenseFile(path)) {
    TakeLicense(path);
    return;
  }
  // A licensed file plays when a licence here lets it, with no question; otherwise the page
  // says why. Its key is had here, so the password unlocker below finds nothing to ask.
  std::shared_ptr<const container::SealedKey> licensed_key;
  // The buyer's mark over the picture: a licensed file's licence names its buyer; any other
  // file has none, and the page takes a mark away when told so.
  std::string mark = BuyerMark::kNone;
  if (remote_path ? LicensedUnlocker::NeedsLicense(probe) : LicensedUnlocker::NeedsLicense(path)) {
    // A file at an address has no folder here: only the kept licences are looked at.
    LicensedUnlocker::Result licensed = remote_path ? LicensedUnlocker::Unlock(probe, {}, true)
                                                    : LicensedUnlocker::Unlock(path, true);
    if (licensed.problem != container::SealedResult::kOk) {
      ShowUnplayable(path, container::SealedResultText(licensed.problem), "corrupted");
      return;
    }
    if (licensed.verdict != license::LicenseVerdict::kOk) {
      ShowLicense(path, licensed);
      return;
    }
    licensed_key = std::move(licensed.key);
    mark = std::move(licensed.mark);
  }
  // A sealed file plays only once its password fits; after Cancel the page says that it waits
  // for one, and the rest of its course stays within reach.
  std::shared_ptr<const container::SealedKey> sealed_key;
  const std::string file_name = std::filesystem::path(path).filename().string();
  switch (m_unlocker.Unlock(
      path,
      [this, &file_name](bool wrong_before) {
        return CPasswordDlg::Ask(this, file_name, wrong_before);
      },
      &sealed_key)) {
    case SealedUnlocker::Outcome::Cancelled:
      ShowLocked(path);
      return;
    case SealedUnlocker::Outcome::Refused:
      wxMessageBox(wxString::FromUTF8("该文件已损坏或被改动，无法播放：") +
                       wxString::FromUTF8(container::SealedResultText(m_unlocker.problem())),
                   GetTitle(), wxOK | wxICON_ERROR, this);
      // The page no longer offers to ask for a password that nothing can take.
      if (path == m_lockedPath) {
        ShowUnplayable(path, container::SealedResultText(m_unlocker.problem()), "corrupted");
      }
      return;
    case SealedUnlocker::Outcome::NotSealed:
    case SealedUnlocker::Outcome::Unlocked:
      break;
  }
  if (licensed_key) sealed_key = std::move(licensed_key);
  m_lockedPath.clear();
  m_licensePath.clear();
  // A failed "stop" has told the user already; the new media is played regardless.
  m_htmlView->InvokeScript("stop");
  // The path stays as chosen: '/' is this system's own separator.
  const std::string name = new_media_name();
  m_playingName = name;
  // "stop" has reported where the previous file was left; it is stored, with the new
  // file as the one played last, before the reports start to count for this file.
  const std::string key = remote_key.empty() ? FileIdentity::Of(path) : remote_key;
  m_course.Open(path);
  if (!key.empty()) m_resume.SetFile(key, m_course.CurrentPath());
  SaveResume(true);
  m_playingKey = key;
  m_countdown = false;
  std::vector<std::string> args{name};
  if (const std::optional<double> at =
          m_playingKey.empty() ? std::nullopt : m_resume.Position(m_playingKey);
      at && *at > 0) {
    args.push_back(DecimalSeconds(*at));
  }
  m_htmlView->InvokeOptionalScript(
      "applySettings",
      {m_resume.Settings().ToJson(std::filesystem::path(path).filename().string())});
  m_registry.set_current_media(name, path, std::move(sealed_key));
  // A file the server cannot open as media (a protected file whose head does not decrypt) is
  // told here: the page would only see its request refused, as for a file that is gone. The
  // source stays open for the page's request.
  if (media::decrypting_media_source* source = m_registry.acquire(name)) {
    m_registry.release(source);
  } else {
    ShowUnplayable(path, "not a protected video, or damaged", "damaged");
    return;
  }
  LoadCourse(name);
  m_htmlView->InvokeOptionalScript("setMark", {mark});
  m_htmlView->InvokeScript("playMovie", args);
  // The play button kept the focus through the file dialog; the player's keys belong to the
  // page now. Queued, so that the toolkit's own focus return after the dialog comes first.
  CallAfter([this] {
    if (m_htmlView != nullptr) m_htmlView->FocusPage();
  });
}

void CPlayerDlg::ShowUnplayable(const std::string& path, std::string_view problem,
                                const std::string& cause) {
  std::cerr << "clipview: " << path << ": " << problem << '\n';
  // What played before is left as any other file is left, and the page says why nothing plays.
  m_htmlView->InvokeScript("stop");
  SaveResume(true);
  m_playingKey.clear();
  m_lockedPath.clear();
  m_licensePath.clear();
  m_htmlView->InvokeOptionalScript("hideLicense", {});
  m_htmlView->InvokeOptionalScript("showFailure", {cause});
}

void CPlayerDlg::ShutDown() {
  m_waitTimer.Stop();
  // "stop" makes the page report where it stands, so the next run resumes there.
  if (m_htmlView != nullptr && !m_playingKey.empty() && m_htmlView->HasDocument() &&
      !m_htmlView->IsBusy()) {
    m_htmlView->InvokeOptionalScript("stop", {});
  }
  if (m_placementSeen) m_resume.SetWindow(m_placement);
  SaveResume(true);
  if (m_htmlView != nullptr) {
    m_htmlView->Destroy();
    m_htmlView = nullptr;
  }
  if (m_server) m_server->stop();
  media::decrypting_media_source::on_remote_change(nullptr);
  m_registry.close_all_sources();
}

}  // namespace clip::shell
