#pragma once
#include <wx/iconbndl.h>

#include <string>

namespace clip::desktop {

// The program icon named name in every size installed with the running program (see
// InstalledData::FindIconFiles), for the caption, the task bar and the minimised window.
// Empty when none is found.
wxIconBundle LoadWindowIcons(const std::string& name);

}  // namespace clip::desktop
