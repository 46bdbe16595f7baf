#pragma once
#include <wx/dnd.h>

#include <functional>
#include <string>

namespace clip::desktop {

// Takes files dropped on a window (a file manager's drag) and hands the first one to the
// window, in the file system's spelling, as if it had been chosen in the file dialog.
class FileDropTarget : public wxFileDropTarget {
 public:
  explicit FileDropTarget(std::function<void(const std::string&)> open);

  // Hands files[0] on; a drop of several files takes the first, as a single-file
  // program does.
  bool OnDropFiles(wxCoord x, wxCoord y, const wxArrayString& files) override;

 private:
  std::function<void(const std::string&)> m_open;
};

}  // namespace clip::desktop
