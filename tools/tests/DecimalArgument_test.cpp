/*
 * Table test of ParseDecimalArgument. Only plain digits are accepted, leading zeros are allowed,
 * and the value must not exceed the given limit; any other text gives nullopt.
 */
#include "tools/DecimalArgument.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace clip::tool {

namespace {

// The largest limit, so only overflow past 64 bits can reject a number.
constexpr std::uint64_t kAny = std::numeric_limits<std::uint64_t>::max();

struct Case {
  std::string text;
  std::uint64_t max;
  std::optional<std::uint64_t> expected;
};

TEST(DecimalArgumentTest, AcceptsOnlyPlainDecimalsWithinTheLimit) {
  const Case cases[] = {
      {"0", kAny, 0},
      {"881", 65535, 881},
      {"007", 65535, 7},
      {"65535", 65535, 65535},
      {"65536", 65535, std::nullopt},
      {"18446744073709551615", kAny, kAny},
      {"18446744073709551616", kAny, std::nullopt},  // one past 2^64 - 1
      {"99999999999999999999", kAny, std::nullopt},
      {"5", 5, 5},
      {"7", 5, std::nullopt},  // a limit below 9 must not wrap round
      {"0", 0, 0},
      {"1", 0, std::nullopt},
      {"-1", kAny, std::nullopt},  // would wrap round through strtoull
      {"+1", kAny, std::nullopt},
      {"0x10", kAny, std::nullopt},
      {" 1", kAny, std::nullopt},
      {"1k", kAny, std::nullopt},
      {"", kAny, std::nullopt},
  };
  for (const Case& c : cases) {
    // Quoting the text in the failure output makes stray spaces and the empty case visible.
    EXPECT_EQ(ParseDecimalArgument(c.text, c.max), c.expected) << '"' << c.text << '"';
  }
}

}  // namespace

}  // namespace clip::tool
