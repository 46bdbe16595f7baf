#pragma once
#include <memory>
#include <string>

namespace clip::shell {

// Reads one subtitle file beside the media, plain or sealed like the media (".srt.frmv"),
// and makes it WebVTT for the server's subtitle route. Files past the subtitle size bound are
// read only that far; a file that cannot be read at all gives nothing.
class SubtitleLoader {
 public:
  static std::shared_ptr<const std::string> Load(const std::string& path);
};

}  // namespace clip::shell
