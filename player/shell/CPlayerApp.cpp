#include "player/shell/CPlayerApp.h"

#include <unistd.h>
#include <wx/msgdlg.h>

#include <csignal>
#include <cstdlib>

#include "player/shell/CPlayerDlg.h"

wxIMPLEMENT_APP(clip::shell::CPlayerApp);

namespace clip::shell {

bool CPlayerApp::OnInit() {
  // The socket layer's start-up on this platform: a write to a connection the page
  // has closed must come back as an error, not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Measured under Xvfb: without compositing, playback takes about half the CPU and
  // drops no frames. Set before the view exists; a value the user set is kept.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);

  // The base initialisation is skipped on purpose: it would parse the command line,
  // and the player takes no arguments.
  CPlayerDlg dlg;
  if (!dlg.HasServer()) {
    wxMessageBox(wxString::FromUTF8("播放器无法在 127.0.0.1 上启动本地服务器，程序将退出。\n\n") +
                     wxString::FromUTF8(dlg.ServerError()),
                 dlg.GetTitle(), wxOK | wxICON_ERROR);
    // Ends at once, as a normal run does, with a status that tells the start failed.
    _exit(1);
  }
  SetTopWindow(&dlg);
  dlg.ShowModal();
  dlg.ShutDown();
  // Nothing after the dialog may run: no destructors, no exit-time clean-up.
  _exit(0);
}

}  // namespace clip::shell
