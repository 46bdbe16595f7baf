#include "player/shell/CPlayerApp.h"

#include <unistd.h>
#include <wx/msgdlg.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>

#include "desktop/WindowCommandLine.h"
#include "player/shell/CPlayerDlg.h"
#include "player/shell/WebEngineEnvironment.h"

wxIMPLEMENT_APP_NO_MAIN(clip::shell::CPlayerApp);

namespace clip::shell {

namespace {

// The file named on the command line, read before the toolkit starts.
std::string& StartFile() {
  static std::string file;
  return file;
}

}  // namespace

bool CPlayerApp::OnInit() {
  // The socket layer's start-up on this platform: a write to a connection the page
  // has closed must come back as an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  SetWebEngineEnvironment();

  // The base initialisation is skipped on purpose: it would parse the command line,
  // which main has read already.
  CPlayerDlg dlg;
  if (!dlg.HasServer()) {
    wxMessageBox(wxString::FromUTF8("播放器无法在 127.0.0.1 上启动本地服务器，程序将退出。\n\n") +
                     wxString::FromUTF8(dlg.ServerError()),
                 dlg.GetTitle(), wxOK | wxICON_ERROR);
    // Ends at once, as a normal run does, with a status that tells the start failed.
    _exit(1);
  }
  SetTopWindow(&dlg);
  if (!StartFile().empty()) dlg.OpenFile(StartFile());
  dlg.ShowModal();
  dlg.ShutDown();
  // Nothing after the dialog may run: no destructors, no exit-time clean-up.
  _exit(0);
}

}  // namespace clip::shell

// --help and --version are answered before the toolkit starts, so they need no display.
int main(int argc, char** argv) {
  const clip::desktop::WindowCommandLine commandLine = clip::desktop::WindowCommandLine::Parse(
      argc, argv, "clipview", "clipview: plays protected videos (.frmv) sealed by clipseal.",
      std::cout, std::cerr);
  if (commandLine.exitStatus) return *commandLine.exitStatus;
  clip::shell::StartFile() = commandLine.file;
  return wxEntry(argc, argv);
}
