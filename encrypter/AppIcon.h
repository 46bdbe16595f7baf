#pragma once
#include <wx/icon.h>

namespace clip::encrypt {

// The clipseal icon: a film frame with a padlock, drawn at the given size in pixels.
wxIcon MakeAppIcon(int size);

}  // namespace clip::encrypt
