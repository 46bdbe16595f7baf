#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace clip::tool {

// A command-line number: decimal digits only (no sign, no spaces, no "0x"), at most max.
// Empty when text is not such a number, so "-1" can never wrap round to a huge offset.
std::optional<std::uint64_t> ParseDecimalArgument(std::string_view text, std::uint64_t max);

}  // namespace clip::tool
