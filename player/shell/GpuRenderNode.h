#pragma once
#include <filesystem>

namespace clip::shell {

// True when folder (the system's /dev/dri) holds a GPU render node (renderD<number>), the
// device through which the web engine draws on a GPU; false for a folder that is missing,
// unreadable or holds display nodes only.
bool HasGpuRenderNode(const std::filesystem::path& folder);

}  // namespace clip::shell
