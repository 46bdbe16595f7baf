#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace clip::state {

// The viewer's choices that outlive a run: volume, mute and playback speed. The page
// reports them as a small JSON object and takes them back the same way; the text
// comes from the page, so reading it accepts only that flat form, with every value
// in range.
struct PlayerSettings {
  double volume = 1.0;  // 0 to 1
  bool muted = false;
  double rate = 1.0;  // one of the page's speeds, 0.5 to 2
  bool subtitles = true;  // a file's first subtitle track shows when it starts
  bool autoNext = true;   // the next file of the folder follows the end of one

  // Reads {"volume": n, "muted": b, "rate": n, "subtitles": b, "autoNext": b}; keys may be missing (their values stay
  // at the defaults) or come in any order. Nothing for anything else: unknown keys,
  // nested values, values out of range, text past kMaxJsonBytes.
  static std::optional<PlayerSettings> FromJson(std::string_view json);
  // The object for the page's applySettings, with the file's name to show when given.
  std::string ToJson(std::string_view name = {}) const;

  // Longest settings text read; the page's own is under a hundred bytes.
  static constexpr std::size_t kMaxJsonBytes = 1024;

  bool operator==(const PlayerSettings&) const = default;
};

}  // namespace clip::state
