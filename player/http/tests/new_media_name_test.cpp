/*
 * Checks that format_media_name writes 16 bytes as 32 upper-case hex digits in byte order, and
 * that new_media_name gives a name of that form that differs on each of 1000 calls.
 */
#include "player/http/new_media_name.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

namespace clip::http {

namespace {

TEST(new_media_name, FormatsUuidBytesInOrderAsUpperCaseHex) {
  // Each byte gives two digits, high half first, so 0x0f becomes "0F" and 0xf0 becomes "F0".
  const std::array<std::uint8_t, 16> bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                           0x00, 0x0f, 0xf0, 0xff, 0x10, 0x9a, 0xbc, 0xde};
  EXPECT_EQ(format_media_name(bytes), "0123456789ABCDEF000FF0FF109ABCDE");
}

TEST(new_media_name, IsFreshEveryTimeAndAlways32UpperHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = new_media_name();
    ASSERT_EQ(name.size(), 32u);
    ASSERT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    seen.insert(name);
  }
  // A set of 1000 entries shows that no name repeated.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace

}  // namespace clip::http
