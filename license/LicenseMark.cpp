/*
 * Parses a licence's mark field of three space-separated decimals into a LicenseMark and rejects
 * it unless Fits holds.
 */
#include "license/LicenseMark.h"

#include <charconv>

namespace clip::license {

std::optional<LicenseMark> LicenseMark::Parse(std::string_view text) {
  LicenseMark out;
  std::uint32_t* fields[] = {&out.opacity, &out.size, &out.interval};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t end = i < 2 ? text.find(' ') : text.size();
    // Each number is 1–3 digits with no leading zero, so "40 5 6" parses while "040 5 6", "40  5
    // 6" and "+4 5 6" fail. The last field runs to the end, so "6 x" fails the ptr check.
    if (end == std::string_view::npos || end == 0 || end > 3 || (end > 1 && text[0] == '0') ||
        text[0] < '0' || text[0] > '9') {
      return std::nullopt;
    }
    const auto result = std::from_chars(text.data(), text.data() + end, *fields[i]);
    if (result.ec != std::errc() || result.ptr != text.data() + end) return std::nullopt;
    text.remove_prefix(i < 2 ? end + 1 : end);
  }
  if (!out.Fits()) return std::nullopt;
  return out;
}

}  // namespace clip::license
