#pragma once
#include <functional>
#include <memory>
#include <string>

namespace clip::container {
class SealedKey;
}

namespace clip::shell {

// Reads one subtitle file beside the media, plain or sealed like the media (".srt.frmv"),
// and makes it WebVTT for the server's subtitle route. Files past the subtitle size bound are
// read only that far; a file that cannot be read at all gives nothing.
class SubtitleLoader {
 public:
  // The key of the password-sealed file at path, or null when there is none to have (the
  // person cancelled, or no password opens it). Asked only for files that need a password.
  using KeySource =
      std::function<std::shared_ptr<const container::SealedKey>(const std::string& path)>;

  // Reads the file at path; a password-sealed one with the key from keys (none: left out).
  static std::shared_ptr<const std::string> Load(const std::string& path,
                                                 const KeySource& keys = {});
};

}  // namespace clip::shell
