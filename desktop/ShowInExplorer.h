#pragma once
#include <string>

namespace clip::desktop {

// Shows path selected in the user's file manager: asks the desktop's file manager through
// the freedesktop D-Bus call org.freedesktop.FileManager1.ShowItems; when no file
// manager answers, or nothing exists at path, it opens the containing folder with
// xdg-open instead. Returns at once: the call and its fallback finish later on the
// GLib main loop, and their outcome is not reported. Does nothing for an empty path.
void ShowInExplorer(const std::string& path);

}  // namespace clip::desktop
