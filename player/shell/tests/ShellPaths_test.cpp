/*
 * Tests two path helpers. GetExeDirectory gives the test program's own folder, and DirectoryOf and
 * WithoutTrailingSeparators derive folders from an executable path. NewMediaName and
 * FormatMediaName turn 16 bytes into a name of 32 upper-case hex digits.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "player/shell/ExeDirectory.h"
#include "player/shell/NewMediaName.h"

namespace clip::shell {

namespace {

TEST(ExeDirectory, IsTheFolderOfThisTestProgram) {
  const std::string& dir = GetExeDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  // Both calls must return the same object, so the string is computed once and then kept.
  EXPECT_EQ(&GetExeDirectory(), &dir) << "kept for the whole process";
}

// DirectoryOf keeps everything up to and including the last '/', or gives "" when there is none.
// WithoutTrailingSeparators strips only the slashes at the end, so "/" becomes "" and doubled
// inner slashes stay.
TEST(ExeDirectory, DocumentRootDropsTrailingSeparators) {
  const struct {
    std::string exe, folder, root;
  } cases[] = {
      {"/opt/clip/clipview", "/opt/clip/", "/opt/clip"},
      {"/clipview", "/", ""},  // root plus "/player/..." still names the file
      {"/srv//clip//clipview", "/srv//clip//", "/srv//clip"},
      {"clipview", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryOf(c.exe), c.folder) << c.exe;
    EXPECT_EQ(WithoutTrailingSeparators(DirectoryOf(c.exe)), c.root) << c.exe;
  }
}

TEST(NewMediaName, FormatsUuidBytesInOrderAsUpperCaseHex) {
  const std::array<std::uint8_t, 16> bytes{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                                           0x00, 0x0f, 0xf0, 0xff, 0x10, 0x9a, 0xbc, 0xde};
  // Each byte gives two digits, high nibble first: 0x0f gives "0F" and 0xab gives "AB".
  EXPECT_EQ(FormatMediaName(bytes), "0123456789ABCDEF000FF0FF109ABCDE");
}

// The 1000 names must all be distinct, as well as well formed.
TEST(NewMediaName, IsFreshEveryTimeAndAlways32UpperHexDigits) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = NewMediaName();
    ASSERT_EQ(name.size(), 32u);
    ASSERT_EQ(name.find_first_not_of("0123456789ABCDEF"), std::string::npos) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace

}  // namespace clip::shell
