#pragma once
#include <wx/app.h>

namespace clip::shell {

// The clipview program: runs the player dialog modally and ends the process when it
// closes, or tells the user why it cannot start.
class CPlayerApp : public wxApp {
 public:
  // Runs the whole program and ends the process: status 0 after the dialog, 1 when no
  // server could be set up.
  bool OnInit() override;
};

wxDECLARE_APP(CPlayerApp);

}  // namespace clip::shell
