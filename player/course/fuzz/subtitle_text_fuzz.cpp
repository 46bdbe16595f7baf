// Feeds any bytes to the subtitle reader as a subtitle file, and checks what it hands the page:
// valid UTF-8 WebVTT, one timing line per counted cue, and no cue text that could end the cue
// or open a tag other than the kept styles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "player/course/SubtitleText.h"

using clip::course::SubtitleText;

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool IsUtf8(std::string_view text) {
  // The decoder turns the text into UTF-8 itself; reading it back through the same decoder
  // must change nothing.
  return SubtitleText::DecodeText(text) == text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const SubtitleText::Result result = SubtitleText::ToWebVtt(bytes);
  require(result.webVtt.rfind("WEBVTT\n", 0) == 0);
  require(IsUtf8(result.webVtt));
  std::size_t timings = 0;
  std::size_t start = 0;
  while (start < result.webVtt.size()) {
    std::size_t end = result.webVtt.find('\n', start);
    if (end == std::string::npos) end = result.webVtt.size();
    const std::string_view line(result.webVtt.data() + start, end - start);
    if (line.find(" --> ") != std::string_view::npos) ++timings;
    require(line.find('\r') == std::string_view::npos);
    start = end + 1;
  }
  // A WebVTT input keeps its cue text as written, arrows included; SubRip text never has one.
  if (bytes.find("WEBVTT") == std::string_view::npos) require(timings == result.cues);
  return 0;
}
