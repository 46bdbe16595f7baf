#pragma once
#include <string>

namespace clip::desktop {

// True for a non-empty path whose file-system status can be read (a file or a
// folder). Both programs use this one rule before they touch a path.
bool PathExists(const std::string& path);

}  // namespace clip::desktop
