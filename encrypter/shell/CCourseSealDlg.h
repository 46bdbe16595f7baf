#pragma once
#include <wx/dialog.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "container/SecretBytes.h"
#include "encrypter/CoursePlan.h"
#include "encrypter/SellerCourseKey.h"

class wxButton;
class wxChoice;
class wxCloseEvent;
class wxCommandEvent;
class wxGauge;
class wxListCtrl;
class wxStaticText;
class wxTextCtrl;

namespace clip::desktop {
class PasswordEntry;
}

namespace clip::encrypt {

class CourseSealing;

// The course window: a course folder, its lessons and subtitles as the plan lists them,
// the output folder, the protection (a play password, or a licensed course when the seller
// has a keyring) and one button that seals everything. The plan
// decides what is sealed and CourseSealing seals it; this window only shows them, polling
// the sealing every 100 ms as the single-file progress dialog does.
class CCourseSealDlg : public wxDialog {
 public:
  // Control IDs; Escape is routed to kIdCancel.
  static constexpr int kIdCourse = 1100;
  static constexpr int kIdChooseCourse = 1101;
  static constexpr int kIdList = 1102;
  static constexpr int kIdOutput = 1103;
  static constexpr int kIdChooseOutput = 1104;
  static constexpr int kIdProtection = 1105;
  static constexpr int kIdPassword = 1106;
  static constexpr int kIdConfirmPassword = 1107;
  static constexpr int kIdSeal = 1108;
  static constexpr int kIdCancel = 1109;
  static constexpr int kIdCourseName = 1110;
  static constexpr int kIdKeyringPassword = 1111;
  // The polling timer.
  static constexpr int kTimerId = 1;
  // The protections offered, in the order of the choice box; the first is no choice yet.
  // The licensed course is there only when the seller has a keyring.
  enum Protection { kNoProtectionChosen = 0, kPlayPassword = 1, kLicensedCourse = 2 };

  // Builds the window with no course chosen.
  explicit CCourseSealDlg(wxWindow* parent);
  // Cancels a running sealing and waits for its job.
  ~CCourseSealDlg() override;

  // Shows the course in folder, with the default output folder beside it.
  void OpenCourse(const std::filesystem::path& folder);
  // Cancels a running sealing and waits until its job has removed its partial file; the
  // window stays as it is (for a program about to end).
  void CancelAndWait();

 private:
  void BuildControls();
  // Lists the course folder's files again against the output folder.
  void ReloadPlan();
  // The list's rows for the plan, each with the status text given.
  void ShowPlan();
  // Sets the status column of row to text.
  void SetRowStatus(long row, const wxString& text);
  // Ends a sealing: the summary, the output folder in the file manager, the controls back.
  void FinishSealing();
  // Enables the controls that change what is sealed, or disables them while sealing.
  void EnableSetup(bool enable);
  // Enables the boxes of the protection chosen (none while sealing).
  void EnableProtectionBoxes(bool enable);
  // The play password from its two boxes (emptied); empty, after a message, when missing or
  // not confirmed.
  container::SecretBytes TakePlayPassword();
  // The course's key from the seller's keyring, with the keyring's password taken from its
  // box (emptied, and wiped once used); none, after a message, when it cannot be had.
  std::optional<SellerCourseKey> TakeCourseKey();
  void OnChooseCourse(wxCommandEvent& event);
  void OnChooseOutput(wxCommandEvent& event);
  void OnFolderEntered(wxCommandEvent& event);
  void OnProtection(wxCommandEvent& event);
  void OnSeal(wxCommandEvent& event);
  void OnCancel(wxCommandEvent& event);
  void OnCloseBox(wxCloseEvent& event);
  void OnTimer(wxTimerEvent& event);
  // Moves the sealing on and shows where it is; ends it once every file is done.
  void Poll();
  // A message box with an OK button and the application's name as caption.
  void ShowMessage(const wxString& text);
  // A folder box's text, as the file system spells it.
  static std::filesystem::path FolderIn(const wxTextCtrl& box);

  wxTextCtrl* m_courseEdit = nullptr;
  wxListCtrl* m_list = nullptr;
  wxTextCtrl* m_outputEdit = nullptr;
  wxChoice* m_protection = nullptr;
  desktop::PasswordEntry* m_passwordEdit = nullptr;
  desktop::PasswordEntry* m_confirmEdit = nullptr;
  wxTextCtrl* m_courseNameEdit = nullptr;
  desktop::PasswordEntry* m_keyringEdit = nullptr;
  wxStaticText* m_fileText = nullptr;
  wxGauge* m_fileGauge = nullptr;
  wxGauge* m_totalGauge = nullptr;
  wxStaticText* m_timeText = nullptr;
  wxButton* m_sealButton = nullptr;
  wxButton* m_cancelButton = nullptr;
  wxTimer m_timer;
  CoursePlan m_plan;
  // The default output folder last put in the output box: replaced when the course changes.
  std::filesystem::path m_defaultOutput;
  // The default course name last put in its box: replaced when the course changes.
  wxString m_defaultCourseName;
  std::unique_ptr<CourseSealing> m_sealing;
};

}  // namespace clip::encrypt
