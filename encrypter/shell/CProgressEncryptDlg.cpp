#include "encrypter/shell/CProgressEncryptDlg.h"

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/utils.h>

#include <cstdint>

#include "desktop/UiText.h"

namespace clip::encrypt {

using clip::desktop::Text;

CProgressEncryptDlg::CProgressEncryptDlg(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, Text("正在进行加密...."), wxDefaultPosition, wxDefaultSize,
               wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_timer(this, kTimerId) {
  wxFont font = GetFont();
  font.SetPointSize(8);
  SetFont(font);
  // Positions in dialog units of this window's font, converted by wxWidgets.
  const auto at = [this](int x, int y) { return ConvertDialogToPixels(wxPoint(x, y)); };
  const auto size = [this](int w, int h) { return ConvertDialogToPixels(wxSize(w, h)); };
  SetClientSize(size(291, 73));
  new wxStaticText(this, wxID_ANY, Text("正在加密视频文件，请稍候...."), at(83, 7), size(192, 16));
  m_progressBar =
      new wxGauge(this, kIdProgress, 100, at(7, 25), size(277, 15), wxGA_HORIZONTAL | wxGA_SMOOTH);
  m_cancelButton = new wxButton(this, kIdCancel, Text("取消"), at(114, 51), size(56, 15));

  Bind(wxEVT_INIT_DIALOG, &CProgressEncryptDlg::OnInitDialog, this);
  Bind(wxEVT_TIMER, &CProgressEncryptDlg::OnTimer, this);
  Bind(wxEVT_BUTTON, &CProgressEncryptDlg::OnCancel, this, kIdCancel);
  Bind(wxEVT_CLOSE_WINDOW, &CProgressEncryptDlg::OnCloseBox, this);
  // Escape cancels; no key ends the dialog with OK while the job runs.
  SetEscapeId(kIdCancel);
  SetAffirmativeId(wxID_NONE);
  CentreOnParent();
}

CProgressEncryptDlg::~CProgressEncryptDlg() {
  m_timer.Stop();
  m_job.Join();
}

void CProgressEncryptDlg::OnInitDialog(wxInitDialogEvent& event) {
  m_timer.Start(100);
  // Start sets the status to running before the worker exists; a thread that
  // cannot start leaves no worker, and the first tick ends the dialog.
  m_job.Start();
  event.Skip();
}

void CProgressEncryptDlg::OnTimer(wxTimerEvent&) {
  const std::int32_t progress = m_job.Progress();
  if (m_progressBar->GetValue() != progress) m_progressBar->SetValue(progress);
  const auto status = static_cast<std::int32_t>(m_job.Status());
  if (progress < 100 && m_job.HasWorker() &&
      status >= static_cast<std::int32_t>(EncryptStatus::kRunning)) {
    return;
  }
  m_cancelButton->Disable();
  wxMilliSleep(10);
  m_timer.Stop();
  if (IsModal()) EndModal(wxID_OK);
}

void CProgressEncryptDlg::CancelAndWait() {
  m_job.RequestCancel();
  // The job checks the flag between its steps; the longest wait is one chunk.
  m_job.Join();
}

void CProgressEncryptDlg::OnCancel(wxCommandEvent&) {
  CancelAndWait();
  m_timer.Stop();
  if (IsModal()) EndModal(wxID_CANCEL);
}

void CProgressEncryptDlg::OnCloseBox(wxCloseEvent&) {
  wxCommandEvent cancel(wxEVT_BUTTON, kIdCancel);
  OnCancel(cancel);
}

}  // namespace clip::encrypt
