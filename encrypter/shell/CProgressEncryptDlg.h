#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <string>
#include <utility>

#include "encrypter/EncryptStatus.h"
#include "encrypter/EncryptionJob.h"

class wxButton;
class wxCloseEvent;
class wxCommandEvent;
class wxGauge;
class wxInitDialogEvent;

namespace clip::encrypt {

// Modal "encrypting" dialog: starts the job on its worker thread, polls the job's
// progress and status every 100 ms into a progress bar, and ends with OK when the
// job has ended or with Cancel when the user cancelled it.
class CProgressEncryptDlg : public wxDialog {
 public:
  // Control IDs, the dialog's fixed resource numbers.
  static constexpr int kIdCancel = 2;
  static constexpr int kIdProgress = 1003;
  // The polling timer.
  static constexpr int kTimerId = 1;

  // Builds the window; the job starts when the dialog is shown.
  explicit CProgressEncryptDlg(wxWindow* parent);
  // Waits for the worker, so the job never outlives the dialog.
  ~CProgressEncryptDlg() override;

  // The file to protect; set before ShowModal.
  void SetSourcePath(const std::string& path) { m_job.SetSourcePath(path); }
  // Seals with this password (version 2); set before ShowModal. Empty: version 1.
  void SetPassword(container::SecretBytes password) { m_job.SetPassword(std::move(password)); }
  // The job's outcome; final once ShowModal returned OK.
  EncryptStatus Status() const { return m_job.Status(); }
  // Waits until the worker thread has ended.
  void JoinWorker() { m_job.Join(); }
  // Cancels the job and waits until it has ended, its temporary file removed; the
  // dialog stays as it is (for a program about to end).
  void CancelAndWait();

 private:
  void OnInitDialog(wxInitDialogEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);

  EncryptionJob m_job;
  wxTimer m_timer;
  wxGauge* m_progressBar = nullptr;
  wxButton* m_cancelButton = nullptr;
};

}  // namespace clip::encrypt
