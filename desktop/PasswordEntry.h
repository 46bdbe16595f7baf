#pragma once
#include <wx/textctrl.h>

#include "container/SecretBytes.h"

namespace clip::desktop {

// A text box that shows a password as dots. What was typed is handed out once, as
// SecretBytes, and the box emptied at the same time, so the text stays in the toolkit's
// buffer (which wipes what it deletes) no longer than it must.
class PasswordEntry : public wxTextCtrl {
 public:
  // A password box on parent at pos, of size.
  PasswordEntry(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                const wxSize& size = wxDefaultSize);

  // The text typed as UTF-8 bytes; the box is empty afterwards.
  container::SecretBytes TakePassword();
};

}  // namespace clip::desktop
