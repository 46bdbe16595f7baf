#include "tools/DecimalArgument.h"

namespace clip::tool {

std::optional<std::uint64_t> ParseDecimalArgument(std::string_view text, std::uint64_t max) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // digit > max first: with a limit below 9, max - digit would wrap round.
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace clip::tool
