#pragma once
#include <string>
#include <string_view>

namespace clip::desktop {

// The filter text of a file dialog ("label|pattern|label|pattern", patterns separated
// by ';', a trailing "||" allowed) in the form the desktop's file chooser needs to match
// as the written filter means: letters in patterns match either case ("*.flv" finds
// FILM.FLV) and "*.*" matches every file, names without a dot included. Labels stay as
// written. Both programs' dialogs pass their filters through it.
std::string FileDialogWildcard(std::string_view written);

}  // namespace clip::desktop
