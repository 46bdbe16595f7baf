#pragma once
#include <wx/app.h>

namespace clip::encrypt {

// The clipseal application: runs the main dialog modally and ends when it closes.
class CEncryptApp : public wxApp {
 public:
  // Nothing to prepare: the program reads no settings and no arguments.
  bool OnInit() override;
  // Shows the main dialog until it is closed; the exit code is 0.
  int OnRun() override;
};

wxDECLARE_APP(CEncryptApp);

}  // namespace clip::encrypt
