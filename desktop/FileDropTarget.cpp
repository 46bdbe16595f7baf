/*
 * Forwards the first dropped file's name, converted by fn_str, to the stored callback.
 */
#include "desktop/FileDropTarget.h"

#include <utility>

namespace clip::desktop {

FileDropTarget::FileDropTarget(std::function<void(const std::string&)> open)
    : m_open(std::move(open)) {}

bool FileDropTarget::OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) {
  // Returning false refuses an empty drop.
  if (files.empty()) return false;
  m_open(std::string(files[0].fn_str()));
  return true;
}

}  // namespace clip::desktop
