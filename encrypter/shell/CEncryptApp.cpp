#include "encrypter/shell/CEncryptApp.h"

#include <csignal>
#include <iostream>
#include <string>

#include "desktop/WindowCommandLine.h"
#include "encrypter/shell/CCourseSealDlg.h"
#include "encrypter/shell/CEncryptMainDlg.h"
#include "encrypter/shell/CProgressEncryptDlg.h"

wxIMPLEMENT_APP_NO_MAIN(clip::encrypt::CEncryptApp);

namespace clip::encrypt {

namespace {

// The file named on the command line, read before the toolkit starts.
std::string& StartFile() {
  static std::string file;
  return file;
}

}  // namespace

bool CEncryptApp::OnInit() {
  // wxApp::OnInit would parse the command line, which main has read already.
  SetAppName("clipseal");
  SetSignalHandler(SIGINT, &CEncryptApp::OnStopSignal);
  SetSignalHandler(SIGTERM, &CEncryptApp::OnStopSignal);
  return true;
}

void CEncryptApp::OnStopSignal(int signal) {
  for (wxWindowList::compatibility_iterator node = wxTopLevelWindows.GetFirst(); node;
       node = node->GetNext()) {
    if (auto* progress = dynamic_cast<CProgressEncryptDlg*>(node->GetData())) {
      progress->CancelAndWait();
    }
    if (auto* course = dynamic_cast<CCourseSealDlg*>(node->GetData())) course->CancelAndWait();
  }
  // The default action ends the process with the signal's own status, as callers expect.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

int CEncryptApp::OnRun() {
  // A dialog program: no message loop runs after the dialog has closed.
  CEncryptMainDlg dialog;
  SetTopWindow(&dialog);
  // Once the window is up, so that a message about the file has a window to belong to.
  if (!StartFile().empty()) dialog.CallAfter([&dialog] { dialog.OpenFile(StartFile()); });
  dialog.ShowModal();
  return 0;
}

}  // namespace clip::encrypt

// --help and --version are answered before the toolkit starts, so they need no display.
int main(int argc, char** argv) {
  const clip::desktop::WindowCommandLine commandLine = clip::desktop::WindowCommandLine::Parse(
      argc, argv, "clipseal", "clipseal: seals a video file into a protected copy (.frmv).",
      std::cout, std::cerr);
  if (commandLine.exitStatus) return *commandLine.exitStatus;
  clip::encrypt::StartFile() = commandLine.file;
  return wxEntry(argc, argv);
}
