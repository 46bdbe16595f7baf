#pragma once
#include <string>

namespace clip::encrypt {

// True when the file at path starts as a protected file of either container version.
// The job itself lets a protected file of 96 media bytes or fewer through, so whoever
// offers files to seal asks this first; an unreadable file is not protected (the job
// reports why it cannot open it).
bool IsProtectedFile(const std::string& path);

}  // namespace clip::encrypt
