#pragma once
#include <wx/dialog.h>

#include <string>

#include "container/SecretBytes.h"

class wxCommandEvent;
class wxStaticText;

namespace clip::desktop {
class PasswordEntry;
}

namespace clip::shell {

// The small dialog that asks for a sealed file's password before it plays: the file's name,
// "请输入播放密码", a password box, "密码错误" after a password that did not fit, OK and Cancel.
class CPasswordDlg : public wxDialog {
 public:
  // Control IDs.
  static constexpr int IDC_PASSWORD = 1100;
  static constexpr int IDC_WRONG_PASSWORD = 1101;

  // A dialog for the file called file_name; wrong_before shows "密码错误".
  CPasswordDlg(wxWindow* parent, const std::string& file_name, bool wrong_before);

  // Shows the dialog and returns the password typed; empty when the person cancelled.
  static container::SecretBytes Ask(wxWindow* parent, const std::string& file_name,
                                    bool wrong_before);

 private:
  void OnText(wxCommandEvent& event);

  desktop::PasswordEntry* m_password = nullptr;
  wxWindow* m_okButton = nullptr;
};

}  // namespace clip::shell
