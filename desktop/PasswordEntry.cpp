#include "desktop/PasswordEntry.h"

#include <openssl/crypto.h>

namespace clip::desktop {

PasswordEntry::PasswordEntry(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size)
    : wxTextCtrl(parent, id, wxEmptyString, pos, size, wxTE_PASSWORD) {}

container::SecretBytes PasswordEntry::TakePassword() {
  wxString typed = GetValue();
  ChangeValue(wxEmptyString);
  wxCharBuffer utf8 = typed.utf8_str();
  container::SecretBytes password(utf8.data(), utf8.length());
  OPENSSL_cleanse(utf8.data(), utf8.length());
  // The wide copy cannot be reached for a cleanse; overwriting it in place is the most a
  // wxString allows.
  for (std::size_t i = 0; i < typed.length(); ++i) typed[i] = ' ';
  return password;
}

}  // namespace clip::desktop
