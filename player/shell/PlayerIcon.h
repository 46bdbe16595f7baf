#pragma once
#include <wx/icon.h>

namespace clip::shell {

// The player's program icon, drawn at size x size pixels: a film frame with a play
// mark. The window manager shows it in the caption, the task bar and when minimised.
wxIcon MakePlayerIcon(int size);

}  // namespace clip::shell
