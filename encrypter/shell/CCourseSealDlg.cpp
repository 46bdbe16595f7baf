/*
 * Drives the course-sealing window. The course and output folders are read into a CoursePlan,
 * whose items become the list's rows in the same order, so row i, plan item i and outcome i refer
 * to one file. OnSeal checks the folders, takes a play password or a keyring course key, rereads
 * the plan and starts a CourseSealing. A 100 ms timer then calls Poll, which advances the sealing
 * and updates rows, gauges and time left. When the sealing stops, FinishSealing restores the
 * controls and shows the summary.
 */
#include "encrypter/shell/CCourseSealDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dirdlg.h>
#include <wx/gauge.h>
#include <wx/listctrl.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <chrono>
#include <system_error>
#include <utility>

#include "desktop/PasswordEntry.h"
#include "desktop/ShowInExplorer.h"
#include "desktop/UiText.h"
#include "desktop/WindowIcons.h"
#include "encrypter/CourseSealing.h"
#include "encrypter/EncryptMessages.h"

namespace clip::encrypt {

namespace fs = std::filesystem;
using clip::desktop::Text;
using Step = CoursePlan::Step;

namespace {

// Converts with the file-name encoding, the same one FolderIn uses, so text shown this way and
// read back goes through one conversion both ways.
wxString PathText(const fs::path& path) {
  return wxString(path.string().c_str(), *wxConvFileName);
}

// The status a row shows before sealing, one per plan step; the empty fallback is reached only for
// a value outside the enum.
const char* StepText(Step step) {
  switch (step) {
    case Step::kSeal:
      return "待加密";
    case Step::kUpToDate:
      return "已加密且是最新，跳过";
    case Step::kAlreadySealed:
      return "本身已加密，跳过";
    case Step::kClash:
      return "加密后重名，不加密";
  }
  return "";
}

// Skipped files reuse the plan's wording, so a row reads the same before and after sealing; every
// other status takes the shared encryption message.
const char* OutcomeText(EncryptStatus status) {
  switch (status) {
    case EncryptStatus::kSuccess:
      return "已加密";
    case EncryptStatus::kCancelled:
      return "已取消";
    case EncryptStatus::kUpToDate:
      return StepText(Step::kUpToDate);
    case EncryptStatus::kAlreadyProtected:
      return StepText(Step::kAlreadySealed);
    default:
      return EncryptStatusMessage(status);
  }
}

// "约 3 分 20 秒" for the time left.
wxString TimeLeftText(std::chrono::seconds left) {
  // Whole minutes and the remainder: 200 s gives 200 / 60 = 3 and 200 % 60 = 20; 59 s stays in
  // seconds alone.
  const long long seconds = left.count();
  if (seconds >= 60) {
    return Text("剩余时间：约 ") << seconds / 60 << Text(" 分 ") << seconds % 60 << Text(" 秒");
  }
  return Text("剩余时间：约 ") << seconds << Text(" 秒");
}

}  // namespace

// Every control gets a fixed ID so that one handler is bound per ID below; the timer belongs to
// the dialog and reports here under kTimerId.
CCourseSealDlg::CCourseSealDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text("加密整个课程"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX | wxRESIZE_BORDER),
      m_timer(this, kTimerId) {
  SetIcons(desktop::LoadWindowIcons("clipseal"));
  BuildControls();
  Bind(wxEVT_BUTTON, &CCourseSealDlg::OnChooseCourse, this, kIdChooseCourse);
  Bind(wxEVT_BUTTON, &CCourseSealDlg::OnChooseOutput, this, kIdChooseOutput);
  Bind(wxEVT_TEXT_ENTER, &CCourseSealDlg::OnFolderEntered, this, kIdCourse);
  Bind(wxEVT_TEXT_ENTER, &CCourseSealDlg::OnFolderEntered, this, kIdOutput);
  Bind(wxEVT_CHOICE, &CCourseSealDlg::OnProtection, this, kIdProtection);
  Bind(wxEVT_BUTTON, &CCourseSealDlg::OnSeal, this, kIdSeal);
  Bind(wxEVT_BUTTON, &CCourseSealDlg::OnCancel, this, kIdCancel);
  Bind(wxEVT_CLOSE_WINDOW, &CCourseSealDlg::OnCloseBox, this);
  Bind(wxEVT_TIMER, &CCourseSealDlg::OnTimer, this);
  // Escape goes through OnCancel, which stops a running sealing before closing; with no
  // affirmative ID, no button ends the dialog as an OK.
  SetEscapeId(kIdCancel);
  SetAffirmativeId(wxID_NONE);
  CentreOnParent();
}

CCourseSealDlg::~CCourseSealDlg() {
  // The timer is stopped first so that no Poll runs while the dialog is torn down.
  m_timer.Stop();
  CancelAndWait();
}

void CCourseSealDlg::BuildControls() {
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Adds one labelled line: the label, a field that takes the spare width, and an optional button.
  const auto row = [this, top](const char* label, wxWindow* field, wxWindow* button) {
    auto* line = new wxBoxSizer(wxHORIZONTAL);
    line->Add(new wxStaticText(this, wxID_ANY, Text(label)), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
              6);
    line->Add(field, 1, wxALIGN_CENTER_VERTICAL);
    if (button) line->Add(button, 0, wxLEFT, 6);
    top->Add(line, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  };
  m_courseEdit = new wxTextCtrl(this, kIdCourse, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
  row("课程文件夹：", m_courseEdit, new wxButton(this, kIdChooseCourse, Text("选择...")));

  // Column 0 is the file, 1 the lesson a subtitle belongs to, 2 the status that ShowPlan,
  // SetRowStatus and Poll rewrite.
  m_list = new wxListCtrl(this, kIdList, wxDefaultPosition, wxSize(620, 260),
                          wxLC_REPORT | wxLC_SINGLE_SEL);
  m_list->AppendColumn(Text("文件"), wxLIST_FORMAT_LEFT, 260);
  m_list->AppendColumn(Text("所属课程"), wxLIST_FORMAT_LEFT, 160);
  m_list->AppendColumn(Text("状态"), wxLIST_FORMAT_LEFT, 180);
  top->Add(m_list, 1, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  m_outputEdit = new wxTextCtrl(this, kIdOutput, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                wxTE_PROCESS_ENTER);
  row("输出文件夹：", m_outputEdit, new wxButton(this, kIdChooseOutput, Text("选择...")));

  // One entry per protection. A licensed course needs the seller's keyring, so without one
  // its entry is left out and a line says how a seller makes one.
  m_protection = new wxChoice(this, kIdProtection);
  m_protection->Append(Text("请选择保护方式"));
  m_protection->Append(Text("播放密码"));
  std::error_code error;
  const std::string keyring = SellerCourseKey::KeyringPath();
  // Checked once, when the window is built: a keyring made later appears only in a window opened
  // afterwards. A file-system error counts as no keyring.
  const bool has_keyring = !keyring.empty() && fs::is_regular_file(keyring, error);
  if (has_keyring) m_protection->Append(Text("授权课程"));
  // The Protection values are the entries' indices, so the order of the Append calls above must
  // match the enum.
  m_protection->SetSelection(kNoProtectionChosen);
  row("保护方式：", m_protection, nullptr);
  if (!has_keyring) {
    top->Add(new wxStaticText(this, wxID_ANY,
                              Text("按买家授权加密（授权课程）需要卖家密钥环：请先在终端运行 "
                                   "cliptool seller init 创建，再打开本窗口")),
             0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  }

  auto* passwords = new wxBoxSizer(wxHORIZONTAL);
  m_passwordEdit = new desktop::PasswordEntry(this, kIdPassword);
  m_confirmEdit = new desktop::PasswordEntry(this, kIdConfirmPassword);
  passwords->Add(new wxStaticText(this, wxID_ANY, Text("播放密码：")), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  passwords->Add(m_passwordEdit, 1, wxRIGHT, 12);
  passwords->Add(new wxStaticText(this, wxID_ANY, Text("确认密码：")), 0,
                 wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  passwords->Add(m_confirmEdit, 1);
  top->Add(passwords, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  // Both password boxes stay disabled until the play password is chosen.
  m_passwordEdit->Disable();
  m_confirmEdit->Disable();

  // The licensed course's name and the keyring's password, asked here and nowhere else.
  auto* licensed = new wxBoxSizer(wxHORIZONTAL);
  m_courseNameEdit = new wxTextCtrl(this, kIdCourseName);
  m_keyringEdit = new desktop::PasswordEntry(this, kIdKeyringPassword);
  licensed->Add(new wxStaticText(this, wxID_ANY, Text("课程名称：")), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  licensed->Add(m_courseNameEdit, 1, wxRIGHT, 12);
  licensed->Add(new wxStaticText(this, wxID_ANY, Text("密钥环密码：")), 0,
                wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
  licensed->Add(m_keyringEdit, 1);
  top->Add(licensed, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  m_courseNameEdit->Disable();
  m_keyringEdit->Disable();

  m_fileText = new wxStaticText(this, wxID_ANY, Text("当前文件："));
  top->Add(m_fileText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  m_fileGauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, 14),
                            wxGA_HORIZONTAL | wxGA_SMOOTH);
  top->Add(m_fileGauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  top->Add(new wxStaticText(this, wxID_ANY, Text("全部文件：")), 0, wxLEFT | wxRIGHT | wxTOP, 10);
  m_totalGauge = new wxGauge(this, wxID_ANY, 100, wxDefaultPosition, wxSize(-1, 14),
                             wxGA_HORIZONTAL | wxGA_SMOOTH);
  top->Add(m_totalGauge, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);
  m_timeText = new wxStaticText(this, wxID_ANY, wxEmptyString);
  top->Add(m_timeText, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 10);

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  m_sealButton = new wxButton(this, kIdSeal, Text("全部加密"));
  m_cancelButton = new wxButton(this, kIdCancel, Text("关闭"));
  // Enter in a password box presses it.
  m_sealButton->SetDefault();
  buttons->Add(m_sealButton, 0, wxRIGHT, 10);
  buttons->Add(m_cancelButton);
  top->Add(buttons, 0, wxALIGN_CENTER | wxALL, 10);
  SetSizerAndFit(top);
}

fs::path CCourseSealDlg::FolderIn(const wxTextCtrl& box) {
  // fn_str gives the file-name encoding; an empty box gives an empty path, which callers treat as
  // no folder.
  return fs::path(std::string(box.GetValue().fn_str()));
}

void CCourseSealDlg::OpenCourse(const fs::path& folder) {
  m_courseEdit->SetValue(PathText(folder));
  const fs::path current = FolderIn(*m_outputEdit);
  // A folder the seller chose stays; the one offered for another course follows this one.
  if (current.empty() || current == m_defaultOutput) {
    m_defaultOutput = CoursePlan::DefaultOutputFolder(folder);
    m_outputEdit->SetValue(PathText(m_defaultOutput));
  }
  // The same for the course name: the folder's name unless the seller typed another.
  const wxString name = m_courseNameEdit->GetValue();
  if (name.empty() || name == m_defaultCourseName) {
    // Absolute first, so that "." or ".." gives the folder's own name.
    std::error_code error;
    fs::path base = fs::absolute(folder, error).lexically_normal();
    // A normalized path ending in a separator has no file name: "/home/a/course/." normalizes to
    // "/home/a/course/", whose parent "/home/a/course" gives "course".
    if (!base.has_filename()) base = base.parent_path();
    m_defaultCourseName = PathText(base.filename());
    m_courseNameEdit->SetValue(m_defaultCourseName);
  }
  // Relisted after both boxes are set, so the plan is read against the output folder just offered.
  ReloadPlan();
}

void CCourseSealDlg::ReloadPlan() {
  m_plan = CoursePlan::Read(FolderIn(*m_courseEdit), FolderIn(*m_outputEdit), false);
  ShowPlan();
}

// Rows are inserted in plan order, so row i is plan item i; subtitles are indented four spaces to
// set them apart from lessons.
void CCourseSealDlg::ShowPlan() {
  m_list->DeleteAllItems();
  long row = 0;
  for (const CoursePlan::Item& item : m_plan.Items()) {
    m_list->InsertItem(row, PathText(item.subtitle ? "    " + item.source : item.source));
    // A subtitle names its lesson; one of no lesson is still sealed, for the seller to see.
    if (item.subtitle)
      m_list->SetItem(row, 1, item.lesson.empty() ? Text("（无）") : PathText(item.lesson));
    m_list->SetItem(row, 2, Text(StepText(item.step)));
    ++row;
  }
}

void CCourseSealDlg::SetRowStatus(long row, const wxString& text) {
  // Rewritten only when the text differs, since Poll sets every finished row every 100 ms.
  if (m_list->GetItemText(row, 2) != text) m_list->SetItem(row, 2, text);
}

void CCourseSealDlg::ShowMessage(const wxString& text) {
  wxMessageDialog box(this, text, Text(kMessageCaption), wxOK | wxCENTRE);
  box.ShowModal();
}

void CCourseSealDlg::OnChooseCourse(wxCommandEvent&) {
  // The course must exist; the output chooser below does not require it, since Begin creates the
  // output folder.
  wxDirDialog chooser(this, Text("选择课程文件夹"), m_courseEdit->GetValue(),
                      wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
  if (chooser.ShowModal() == wxID_OK) OpenCourse(std::string(chooser.GetPath().fn_str()));
}

void CCourseSealDlg::OnChooseOutput(wxCommandEvent&) {
  wxDirDialog chooser(this, Text("选择输出文件夹"), m_outputEdit->GetValue(), wxDD_DEFAULT_STYLE);
  if (chooser.ShowModal() != wxID_OK) return;
  // Unless it equals the offered default, the chosen folder is kept by OpenCourse when the course
  // changes.
  m_outputEdit->SetValue(chooser.GetPath());
  ReloadPlan();
}

void CCourseSealDlg::OnFolderEntered(wxCommandEvent& event) {
  // Enter in the course box reopens the course, which may also replace the default output and
  // course name; Enter in the output box only relists.
  if (event.GetId() == kIdCourse) {
    OpenCourse(FolderIn(*m_courseEdit));
  } else {
    ReloadPlan();
  }
}

void CCourseSealDlg::OnProtection(wxCommandEvent&) {
  EnableProtectionBoxes(true);
  // Focus goes to the first box the chosen protection needs; the placeholder entry enables none.
  if (m_protection->GetSelection() == kPlayPassword) m_passwordEdit->SetFocus();
  if (m_protection->GetSelection() == kLicensedCourse) m_keyringEdit->SetFocus();
}

void CCourseSealDlg::EnableProtectionBoxes(bool enable) {
  // With enable false every box is disabled whatever is chosen; EnableSetup relies on this while
  // sealing.
  const bool password = enable && m_protection->GetSelection() == kPlayPassword;
  m_passwordEdit->Enable(password);
  m_confirmEdit->Enable(password);
  const bool licensed = enable && m_protection->GetSelection() == kLicensedCourse;
  m_courseNameEdit->Enable(licensed);
  m_keyringEdit->Enable(licensed);
}

void CCourseSealDlg::EnableSetup(bool enable) {
  // The casts give the braced list one element type; the choose buttons are found by ID, as no
  // member keeps them.
  for (wxWindow* window :
       {static_cast<wxWindow*>(m_courseEdit), FindWindow(kIdChooseCourse),
        static_cast<wxWindow*>(m_outputEdit), FindWindow(kIdChooseOutput),
        static_cast<wxWindow*>(m_protection), static_cast<wxWindow*>(m_sealButton)}) {
    window->Enable(enable);
  }
  EnableProtectionBoxes(enable);
  // While sealing the same button cancels; otherwise it closes.
  m_cancelButton->SetLabel(Text(enable ? "关闭" : "取消"));
}

void CCourseSealDlg::OnSeal(wxCommandEvent&) {
  // A sealing already running is not started a second time.
  if (m_sealing) return;
  const fs::path course = FolderIn(*m_courseEdit);
  const fs::path output = FolderIn(*m_outputEdit);
  std::error_code error;
  // Checked with an error code, so an unreadable path shows the message instead of throwing.
  if (course.empty() || !fs::is_directory(course, error)) {
    ShowMessage(Text("请选择存在的课程文件夹！"));
    return;
  }
  // Sealed copies beside their originals would make the player list every lesson twice.
  if (output.empty() || fs::equivalent(course, output, error) ||
      course.lexically_normal() == output.lexically_normal()) {
    ShowMessage(Text("输出文件夹不能是课程文件夹本身，请另选一个文件夹"));
    return;
  }
  const int protection = m_protection->GetSelection();
  // Rejects the placeholder entry and also no selection at all.
  if (protection != kPlayPassword && protection != kLicensedCourse) {
    ShowMessage(Text("请选择保护方式"));
    m_protection->SetFocus();
    return;
  }
  // Exactly one of password and course_key is filled below, and the CourseSealing constructor
  // chosen follows which one.
  container::SecretBytes password;
  std::optional<SellerCourseKey> course_key;
  if (protection == kPlayPassword) {
    password = TakePlayPassword();
    // An empty result means TakePlayPassword has already shown why.
    if (password.empty()) return;
  } else {
    course_key = TakeCourseKey();
    if (!course_key) return;
  }
  // Listed again now: files may have come or changed since the list was shown.
  m_plan = CoursePlan::Read(course, output, false);
  ShowPlan();
  m_sealing = course_key
                  ? std::make_unique<CourseSealing>(course, output, m_plan, std::move(*course_key))
                  : std::make_unique<CourseSealing>(course, output, m_plan, std::move(password));
  // Begin takes the start time; its failure is shown as an output folder that cannot be created.
  if (!m_sealing->Begin(std::chrono::steady_clock::now())) {
    m_sealing.reset();
    ShowMessage(Text("无法创建输出文件夹，请另选一个文件夹"));
    return;
  }
  // Setup is locked only once the sealing has begun, so a failed start leaves every control
  // usable.
  EnableSetup(false);
  m_cancelButton->SetFocus();
  // From here Poll runs every 100 ms until FinishSealing stops the timer.
  m_timer.Start(100);
}

container::SecretBytes CCourseSealDlg::TakePlayPassword() {
  // Taken out of the boxes here, so that they are empty again whatever happens next.
  container::SecretBytes password = m_passwordEdit->TakePassword();
  // Taken even when the password is empty, so both boxes end up cleared.
  const container::SecretBytes confirmation = m_confirmEdit->TakePassword();
  if (password.empty()) {
    ShowMessage(Text("请输入播放密码：没有密码的课程任何人都能播放"));
    m_passwordEdit->SetFocus();
    return {};
  }
  if (!password.Equals(confirmation)) {
    ShowMessage(Text("两次输入的播放密码不一致，请重新输入"));
    m_passwordEdit->SetFocus();
    return {};
  }
  return password;
}

std::optional<SellerCourseKey> CCourseSealDlg::TakeCourseKey() {
  container::SecretBytes password = m_keyringEdit->TakePassword();
  // Passed on as UTF-8 bytes; an empty name stops before the slow keyring is opened.
  const std::string name(m_courseNameEdit->GetValue().utf8_str());
  if (name.empty()) {
    ShowMessage(Text("请输入课程名称：授权码按课程名称发放"));
    m_courseNameEdit->SetFocus();
    return std::nullopt;
  }
  if (password.empty()) {
    ShowMessage(Text("请输入卖家密钥环的密码"));
    m_keyringEdit->SetFocus();
    return std::nullopt;
  }
  SellerCourseKey key;
  SellerCourseKey::Result result;
  {
    // scrypt takes a moment.
    wxBusyCursor busy;
    result = SellerCourseKey::Load(SellerCourseKey::KeyringPath(), password, name, &key);
  }
  // Wiped right after Load, whatever it answered; only the key copied into key goes on to the
  // sealing.
  password.Clear();
  if (result != SellerCourseKey::Result::kOk) {
    ShowMessage(Text(SellerCourseKey::ResultText(result)));
    // Only a bad name is the course box's fault; the other failures concern the keyring or its
    // password.
    if (result == SellerCourseKey::Result::kBadCourseName) {
      m_courseNameEdit->SetFocus();
    } else {
      m_keyringEdit->SetFocus();
    }
    return std::nullopt;
  }
  return key;
}

void CCourseSealDlg::OnTimer(wxTimerEvent&) {
  Poll();
}

void CCourseSealDlg::Poll() {
  if (!m_sealing) return;
  // Advance answers false once the sealing is over; the display below is still updated for that
  // last pass.
  const bool running = m_sealing->Advance();
  const auto& items = m_sealing->Plan().Items();
  const auto& outcomes = m_sealing->Outcomes();
  // Outcome i belongs to row i; a row still running keeps its text until its file is done.
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].status != EncryptStatus::kRunning) {
      SetRowStatus(static_cast<long>(i), Text(OutcomeText(outcomes[i].status)));
    }
  }
  // The file in progress overrides its row with its percentage and is scrolled into view.
  if (const auto current = m_sealing->Current()) {
    const std::int32_t percent = m_sealing->FilePercent();
    SetRowStatus(static_cast<long>(*current), Text("正在加密 ") << percent << "%");
    m_fileText->SetLabel(Text("当前文件：") + PathText(items[*current].source));
    m_fileGauge->SetValue(percent);
    m_list->EnsureVisible(static_cast<long>(*current));
  }
  m_totalGauge->SetValue(m_sealing->TotalPercent());
  const auto left = m_sealing->TimeLeft(std::chrono::steady_clock::now());
  // A placeholder is shown until TimeLeft can give an estimate.
  m_timeText->SetLabel(left ? TimeLeftText(*left) : Text("剩余时间：正在估算..."));
  // Finished only after the last statuses are drawn, so the summary appears over an up-to-date
  // list.
  if (!running) FinishSealing();
}

void CCourseSealDlg::FinishSealing() {
  m_timer.Stop();
  // Moved out first: while the modal summary runs, m_sealing is empty, so cancel and close act as
  // with no sealing, and the object is freed on return.
  std::unique_ptr<CourseSealing> sealing = std::move(m_sealing);
  const fs::path output = FolderIn(*m_outputEdit);
  m_fileGauge->SetValue(0);
  m_timeText->SetLabel(wxEmptyString);
  m_fileText->SetLabel(Text("当前文件："));
  EnableSetup(true);
  ShowMessage(Text(sealing->Summary().c_str()));
  // A file inside, so that the file manager opens the output folder itself.
  std::string shown = output.string();
  const auto& items = sealing->Plan().Items();
  // The first file sealed successfully is the one shown; with none, the output folder's own path
  // is shown.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (sealing->Outcomes()[i].status == EncryptStatus::kSuccess) {
      shown = (output / items[i].target).string();
      break;
    }
  }
  desktop::ShowInExplorer(shown);
}

void CCourseSealDlg::CancelAndWait() {
  // Only asks the sealing to stop; the controls and m_sealing stay as they are.
  if (m_sealing) m_sealing->Cancel();
}

void CCourseSealDlg::OnCancel(wxCommandEvent&) {
  // While sealing, the button cancels instead of closing; Poll runs at once so the rows show the
  // cancel, and it finishes the sealing if that has already stopped.
  if (m_sealing) {
    m_sealing->Cancel();
    Poll();
    return;
  }
  if (IsModal()) EndModal(wxID_CANCEL);
}

// Closing the window cancels, then finishes at once, so the summary is shown and the controls are
// restored before the modal loop ends.
void CCourseSealDlg::OnCloseBox(wxCloseEvent&) {
  CancelAndWait();
  if (m_sealing) FinishSealing();
  if (IsModal()) EndModal(wxID_CANCEL);
}

}  // namespace clip::encrypt
