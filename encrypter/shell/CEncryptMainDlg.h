#pragma once
#include <wx/dialog.h>

#include <memory>
#include <string>

#include "encrypter/FileDecrypter.h"

class wxCloseEvent;
class wxCommandEvent;
class wxTextCtrl;

namespace clip::desktop {
class PasswordEntry;
}

namespace clip::encrypt {

// The one window of clipseal: a path box, a chooser, the encrypt and close buttons,
// the hidden decrypt button and the notes. It checks the path, runs the progress
// dialog and turns the job's status into a message box.
class CEncryptMainDlg : public wxDialog {
 public:
  // Control IDs, the dialog's fixed resource numbers; Escape is routed to kIdClose.
  static constexpr int kIdEncrypt = 1;
  static constexpr int kIdClose = 2;
  static constexpr int kIdPath = 1000;
  static constexpr int kIdChoose = 1001;
  static constexpr int kIdDecrypt = 1002;
  static constexpr int kIdPassword = 1004;
  static constexpr int kIdConfirmPassword = 1005;
  static constexpr int kIdCourse = 1006;

  // Builds the window and the decrypt command's buffers.
  explicit CEncryptMainDlg(wxWindow* parent = nullptr);
  // Releases the decrypt buffers.
  ~CEncryptMainDlg() override;

  // Puts path in the path box, ready for the encrypt button, as the chooser does
  // (`clipseal FILE` and dropped files); a path that names nothing gets the message a
  // missing path gets. A folder opens in the course window instead.
  void OpenFile(const std::string& path);
  // Runs the course window on folder (none: the seller picks one there).
  void OpenCourse(const std::string& folder);

 private:
  void BuildControls();
  void OnChooseFile(wxCommandEvent& event);
  void OnEncrypt(wxCommandEvent& event);
  void OnDecrypt(wxCommandEvent& event);
  void OnCourse(wxCommandEvent& event);
  void OnCloseButton(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  // The path box's text, as the file system spells it (UTF-8).
  std::string PathText() const;
  // A message box with an OK button and the application's name as caption.
  void ShowMessage(const char* utf8_text);

  wxTextCtrl* m_pathEdit = nullptr;
  // The optional password and its confirmation: both empty seal in version 1.
  desktop::PasswordEntry* m_passwordEdit = nullptr;
  desktop::PasswordEntry* m_confirmEdit = nullptr;
  std::unique_ptr<FileDecrypter> m_decrypter;
};

}  // namespace clip::encrypt
