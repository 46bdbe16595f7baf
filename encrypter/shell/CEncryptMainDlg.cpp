#include "encrypter/shell/CEncryptMainDlg.h"

#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <system_error>

#include "desktop/FileDialogWildcard.h"
#include "desktop/FileDropTarget.h"
#include "desktop/PasswordEntry.h"
#include "desktop/PathExists.h"
#include "desktop/ShowInExplorer.h"
#include "desktop/UiText.h"
#include "desktop/WindowIcons.h"
#include "encrypter/EncryptMessages.h"
#include "encrypter/EncryptionJob.h"
#include "encrypter/ProtectedFileCheck.h"
#include "encrypter/shell/CCourseSealDlg.h"
#include "encrypter/shell/CProgressEncryptDlg.h"

namespace clip::encrypt {

using clip::desktop::FileDialogWildcard;
using clip::desktop::FileDropTarget;
using clip::desktop::LoadWindowIcons;
using clip::desktop::PathExists;
using clip::desktop::ShowInExplorer;
using clip::desktop::Text;

namespace {

// Breaks text into lines no wider than width pixels in window's font. wxStaticText::Wrap
// breaks only at spaces, and Chinese text has none, so this breaks between any two
// characters.
wxString WrapToWidth(const wxWindow& window, const wxString& text, int width) {
  wxString wrapped;
  wxString line;
  for (const wxUniChar ch : text) {
    if (!line.empty() && window.GetTextExtent(line + ch).x > width) {
      wrapped << line << '\n';
      line.clear();
    }
    line << ch;
  }
  return wrapped << line;
}

}  // namespace

CEncryptMainDlg::CEncryptMainDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text("KovanFlv视频加密程序演示"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_decrypter(std::make_unique<FileDecrypter>()) {
  // The window manager shows this icon in the caption, the task bar and when minimised.
  SetIcons(LoadWindowIcons("clipseal"));

  wxFont font = GetFont();
  font.SetPointSize(9);
  SetFont(font);
  BuildControls();

  Bind(wxEVT_BUTTON, &CEncryptMainDlg::OnChooseFile, this, kIdChoose);
  Bind(wxEVT_BUTTON, &CEncryptMainDlg::OnEncrypt, this, kIdEncrypt);
  Bind(wxEVT_BUTTON, &CEncryptMainDlg::OnDecrypt, this, kIdDecrypt);
  Bind(wxEVT_BUTTON, &CEncryptMainDlg::OnCourse, this, kIdCourse);
  Bind(wxEVT_BUTTON, &CEncryptMainDlg::OnCloseButton, this, kIdClose);
  Bind(wxEVT_CLOSE_WINDOW, &CEncryptMainDlg::OnCloseBox, this);
  // Escape and the caption's close box act as the Close button.
  SetEscapeId(kIdClose);
  SetAffirmativeId(wxID_NONE);
  // A file dropped on the window or on the path box (which would take its text) goes
  // into the path box.
  const auto open = [this](const std::string& path) { OpenFile(path); };
  SetDropTarget(new FileDropTarget(open));
  m_pathEdit->SetDropTarget(new FileDropTarget(open));
  Centre();
}

void CEncryptMainDlg::OpenFile(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    OpenCourse(path);
    return;
  }
  m_pathEdit->SetValue(wxString(path.c_str(), *wxConvFileName));
  if (!PathExists(path)) ShowMessage(kChooseExistingFileText);
}

CEncryptMainDlg::~CEncryptMainDlg() = default;

void CEncryptMainDlg::BuildControls() {
  // Every position is in dialog units of this window's font, converted by wxWidgets.
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  SetClientSize(size(338, 193));

  new wxStaticText(this, wxID_ANY, Text("要加密的FLV视频文件："), at(14, 15), size(73, 12));
  m_pathEdit = new wxTextCtrl(this, kIdPath, wxEmptyString, at(91, 13), size(181, 16));
  new wxButton(this, kIdChoose, Text("选择..."), at(280, 13), size(43, 15));
  auto* encrypt = new wxButton(this, kIdEncrypt, Text("加密该文件"), at(117, 39), size(50, 16));
  // Enter in the path box presses this button; it never closes the window.
  encrypt->SetDefault();
  new wxButton(this, kIdClose, Text("关闭"), at(183, 38), size(50, 16));
  auto* decrypt = new wxButton(this, kIdDecrypt, Text("解密该文件"), at(7, 41), size(15, 16));
  decrypt->Hide();

  new wxStaticBox(this, wxID_ANY, Text("说明："), at(7, 67), size(324, 79));
  // The notes wrap inside the group box; the box's advertisement line is left out.
  const int note_width = size(304, 0).x;
  new wxStaticText(this, wxID_ANY,
                   WrapToWidth(*this,
                               Text("加密后的文件和源文件在同一个目录，后缀为."
                                    "frmv，该文件仅可用Kovan解密播放器进行播放！"),
                               note_width),
                   at(19, 80), size(304, 18));
  new wxStaticText(
      this, wxID_ANY,
      WrapToWidth(
          *this,
          Text("    KovanFLV视频加密程序目前仅针对FLV视频文件，并建议文件加密前使用flvmdi或者"
               "yamdi等工具对视频文件进行一次meta数据处理，以便可以实现较好的拖动功能！"),
          note_width),
      at(19, 102), size(304, 36));
  // Below everything that was there before, so no earlier control moves: a password makes
  // the copy one that only its password opens.
  new wxStaticText(this, wxID_ANY, Text("播放密码："), at(14, 153), size(40, 12));
  m_passwordEdit = new desktop::PasswordEntry(this, kIdPassword, at(56, 151), size(100, 14));
  new wxStaticText(this, wxID_ANY, Text("确认密码："), at(170, 153), size(40, 12));
  m_confirmEdit = new desktop::PasswordEntry(this, kIdConfirmPassword, at(212, 151), size(100, 14));
  m_passwordEdit->SetToolTip(Text("可选：设置后只有输入该密码才能播放；留空则不设密码"));
  // Below the password row: a whole course folder is sealed in a window of its own.
  new wxButton(this, kIdCourse, Text("加密整个课程..."), at(14, 172), size(80, 15));
  m_pathEdit->SetFocus();
}

std::string CEncryptMainDlg::PathText() const {
  return m_pathEdit->GetValue().utf8_string();
}

void CEncryptMainDlg::ShowMessage(const char* utf8_text) {
  wxMessageDialog box(this, Text(utf8_text), Text(kMessageCaption), wxOK | wxCENTRE);
  box.ShowModal();
}

void CEncryptMainDlg::OnChooseFile(wxCommandEvent&) {
  const std::string filter =
      FileDialogWildcard("flv文件(*.flv)|*.flv|f4v文件(*.f4v)|*.f4v|所有文件(*.*)|*.*||");
  wxFileDialog chooser(this, wxEmptyString, wxEmptyString, wxEmptyString, Text(filter.c_str()),
                       wxFD_OPEN | wxFD_FILE_MUST_EXIST);
  if (chooser.ShowModal() == wxID_OK) m_pathEdit->SetValue(chooser.GetPath());
}

void CEncryptMainDlg::OnEncrypt(wxCommandEvent&) {
  const std::string path = PathText();
  if (!PathExists(path)) {
    ShowMessage(kChooseExistingFileText);
    return;
  }
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) {
    OpenCourse(path);
    return;
  }
  // The job lets a protected file of 96 media bytes or fewer through, and would hide a
  // password-sealed one inside a copy of the first kind.
  if (IsProtectedFile(path)) {
    ShowMessage(EncryptStatusMessage(EncryptStatus::kAlreadyProtected));
    return;
  }
  // Taken out of the boxes here, so that they are empty again whatever happens next.
  container::SecretBytes password = m_passwordEdit->TakePassword();
  const container::SecretBytes confirmation = m_confirmEdit->TakePassword();
  if (!password.Equals(confirmation)) {
    ShowMessage("两次输入的播放密码不一致，请重新输入");
    m_passwordEdit->SetFocus();
    return;
  }
  CProgressEncryptDlg progress(this);
  progress.SetSourcePath(path);
  progress.SetPassword(std::move(password));
  if (progress.ShowModal() != wxID_OK) return;
  // The job has ended; waiting for its thread lets a failed job finish removing its
  // partial file before the message appears.
  progress.JoinWorker();
  const EncryptStatus status = progress.Status();
  if (const char* message = EncryptStatusMessage(status)) ShowMessage(message);
  if (status == EncryptStatus::kSuccess) ShowInExplorer(EncryptionJob::TargetPathFor(path));
}

void CEncryptMainDlg::OnDecrypt(wxCommandEvent&) {
  const std::string path = PathText();
  if (!PathExists(path)) {
    ShowMessage(kChooseExistingFileText);
    return;
  }
  const std::string target = FileDecrypter::TargetPathFor(path);
  // Runs on the UI thread: the window does not respond until the file is done.
  if (!m_decrypter->DecryptFile(path, target)) return;
  ShowMessage(kDecryptSucceededText);
  ShowInExplorer(target);
}

void CEncryptMainDlg::OnCourse(wxCommandEvent&) {
  OpenCourse({});
}

void CEncryptMainDlg::OpenCourse(const std::string& folder) {
  CCourseSealDlg course(this);
  if (!folder.empty()) course.OpenCourse(folder);
  course.ShowModal();
}

void CEncryptMainDlg::OnCloseButton(wxCommandEvent&) {
  EndModal(wxID_CANCEL);
}

void CEncryptMainDlg::OnCloseBox(wxCloseEvent&) {
  if (IsModal()) EndModal(wxID_CANCEL);
}

}  // namespace clip::encrypt
