#pragma once
#include <wx/app.h>

namespace clip::encrypt {

// The clipseal application: runs the main dialog modally and ends when it closes.
class CEncryptApp : public wxApp {
 public:
  // Takes Ctrl-C and termination requests through the event loop (OnStopSignal); the
  // program reads no settings, and main has read the arguments.
  bool OnInit() override;
  // Shows the main dialog, with the file named on the command line in its path box,
  // until it is closed; the exit code is 0.
  int OnRun() override;

 private:
  // SIGINT or SIGTERM, run from the event loop: a seal under way is cancelled, which
  // removes its temporary file, and the program then ends as the signal would end it.
  static void OnStopSignal(int signal);
};

wxDECLARE_APP(CEncryptApp);

}  // namespace clip::encrypt
