#include "encrypter/CEncryptApp.h"

#include "encrypter/CEncryptMainDlg.h"

wxIMPLEMENT_APP(clip::encrypt::CEncryptApp);

namespace clip::encrypt {

bool CEncryptApp::OnInit() {
  // wxApp::OnInit would parse the command line, which this program ignores.
  SetAppName("clipseal");
  return true;
}

int CEncryptApp::OnRun() {
  // A dialog program: no message loop runs after the dialog has closed.
  CEncryptMainDlg dialog;
  SetTopWindow(&dialog);
  dialog.ShowModal();
  return 0;
}

}  // namespace clip::encrypt
