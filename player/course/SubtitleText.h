#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace clip::course {

// A subtitle file's bytes made into WebVTT in UTF-8, the form the page's text tracks
// take. The bytes are read as UTF-8 (with or without a byte order mark), as UTF-16 when
// a byte order mark says so, and otherwise as GB18030, the encoding of most Chinese
// subtitle files. SubRip cues are rewritten; a cue without a readable timing line, or
// ending before it starts, is skipped; nothing in the file makes the reading fail.
class SubtitleText {
 public:
  // Largest subtitle file read, in bytes; a film's subtitles take a few hundred kilobytes.
  static constexpr std::size_t kMaxFileBytes = 8 << 20;

  // The converted text and the number of cues it holds.
  struct Result {
    std::string webVtt;
    std::size_t cues = 0;
  };

  // Converts SubRip or WebVTT bytes (at most kMaxFileBytes are looked at).
  static Result ToWebVtt(std::string_view bytes);
  // The bytes as UTF-8 text, by the rules above; invalid sequences become U+FFFD.
  static std::string DecodeText(std::string_view bytes);
  // Milliseconds of a SubRip or WebVTT time ("01:02:03,450", "02:03.450"), if it is one.
  static std::optional<long long> ParseTime(std::string_view text);
};

}  // namespace clip::course
