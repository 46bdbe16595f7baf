#pragma once
#include <string>

namespace clip::desktop {

// The running program's folder, ending with '/', read from /proc/self/exe on first
// use and kept for the whole process. The player serves its page from there.
const std::string& GetExeDirectory();

// The folder part of a file path, up to and including its last '/'; empty when the
// path has no '/'.
std::string DirectoryOf(const std::string& path);

// A folder without its trailing '/' characters: the document root handed to the
// server ("/opt/clip/" becomes "/opt/clip", and the root folder becomes empty, so
// that the root plus a request path "/player/..." still names the right file).
std::string WithoutTrailingSeparators(std::string folder);

}  // namespace clip::desktop
