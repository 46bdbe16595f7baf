#pragma once
#include <wx/app.h>

namespace clip::encrypt {

// The clipseal application: runs the main dialog modally and ends when it closes.
class CEncryptApp : public wxApp {
 public:
  // Nothing to prepare: the program reads no settings, and main has read the arguments.
  bool OnInit() override;
  // Shows the main dialog, with the file named on the command line in its path box,
  // until it is closed; the exit code is 0.
  int OnRun() override;
};

wxDECLARE_APP(CEncryptApp);

}  // namespace clip::encrypt
