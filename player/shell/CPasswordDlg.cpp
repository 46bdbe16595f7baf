/*
 * Asks for a sealed file's password in a modal dialog that shows the file name, a prompt, a
 * password entry and a red "wrong password" line shown only when wrong_before is set. OnText,
 * bound to the entry's text events, keeps OK enabled only while the entry holds text. Ask builds
 * the dialog on the stack, runs it modally and takes the password out of the entry whatever the
 * answer.
 */
#include "player/shell/CPasswordDlg.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "desktop/PasswordEntry.h"

namespace clip::shell {

using clip::container::SecretBytes;

CPasswordDlg::CPasswordDlg(wxWindow* parent, const std::string& file_name, bool wrong_before)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8("播放密码"), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX) {
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8(file_name)), 0,
              wxLEFT | wxRIGHT | wxTOP, 12);
  column->Add(new wxStaticText(this, wxID_ANY, wxString::FromUTF8("请输入播放密码")), 0,
              wxLEFT | wxRIGHT | wxTOP, 12);
  m_password =
      new desktop::PasswordEntry(this, IDC_PASSWORD, wxDefaultPosition, wxSize(FromDIP(260), -1));
  column->Add(m_password, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, 12);
  auto* wrong = new wxStaticText(this, IDC_WRONG_PASSWORD, wxString::FromUTF8("密码错误"));
  wrong->SetForegroundColour(*wxRED);
  wrong->Show(wrong_before);
  column->Add(wrong, 0, wxLEFT | wxRIGHT | wxTOP, 12);
  // The separated button sizer gives OK the standard wxID_OK id, which is what FindWindow looks up
  // below.
  column->Add(CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 12);
  SetSizerAndFit(column);

  m_okButton = FindWindow(wxID_OK);
  // An empty password is no answer; only Cancel ends the asking without one.
  if (m_okButton != nullptr) m_okButton->Enable(false);
  Bind(wxEVT_TEXT, &CPasswordDlg::OnText, this, IDC_PASSWORD);
  m_password->SetFocus();
  CentreOnParent();
}

void CPasswordDlg::OnText(wxCommandEvent&) {
  // Checked on every edit, so deleting the last character disables OK again.
  if (m_okButton != nullptr) m_okButton->Enable(!m_password->IsEmpty());
}

SecretBytes CPasswordDlg::Ask(wxWindow* parent, const std::string& file_name, bool wrong_before) {
  CPasswordDlg dialog(parent, file_name, wrong_before);
  const int answer = dialog.ShowModal();
  // Taken in either case, so the box is emptied before the dialog goes.
  SecretBytes password = dialog.m_password->TakePassword();
  // Cancel, Escape or the close box all return something other than wxID_OK, so the caller gets a
  // cleared password.
  if (answer != wxID_OK) password.Clear();
  return password;
}

}  // namespace clip::shell
