#pragma once
#include <wx/string.h>

namespace clip::desktop {

// A wxString from UTF-8 text: the windows' captions and messages are written in UTF-8
// source, while wxString would read a plain char* in the locale's encoding.
inline wxString Text(const char* utf8) {
  return wxString::FromUTF8(utf8);
}

}  // namespace clip::desktop
