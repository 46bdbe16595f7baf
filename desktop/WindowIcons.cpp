#include "desktop/WindowIcons.h"

#include <wx/icon.h>
#include <wx/image.h>
#include <wx/strconv.h>

#include "desktop/ExeDirectory.h"
#include "desktop/InstalledData.h"

namespace clip::desktop {

wxIconBundle LoadWindowIcons(const std::string& name) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxIconBundle icons;
  for (const std::string& file : InstalledData::FindIconFiles(GetExeDirectory(), name)) {
    const wxIcon icon(wxString(file.c_str(), *wxConvFileName), wxBITMAP_TYPE_PNG);
    // A damaged file leaves its size out; the window keeps the others.
    if (icon.IsOk()) icons.AddIcon(icon);
  }
  return icons;
}

}  // namespace clip::desktop
