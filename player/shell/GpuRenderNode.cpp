/*
 * Reports whether a device folder holds an entry named renderD followed by digits; a listing error
 * ends the search with false.
 */
#include "player/shell/GpuRenderNode.h"

#include <string>
#include <string_view>
#include <system_error>

namespace clip::shell {

bool HasGpuRenderNode(const std::filesystem::path& folder) {
  constexpr std::string_view kPrefix = "renderD";
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    // The name must be longer than the prefix and all digits after it, so renderD and renderD1a
    // are both refused.
    if (name.size() > kPrefix.size() && name.rfind(kPrefix, 0) == 0 &&
        name.find_first_not_of("0123456789", kPrefix.size()) == std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace clip::shell
