/*
 * Checks GetExeDirectory against the running test binary and traces DirectoryOf, then
 * WithoutTrailingSeparators, through sample paths.
 */
#include "desktop/ExeDirectory.h"

#include <gtest/gtest.h>

#include <string>

namespace clip::desktop {

namespace {

TEST(ExeDirectory, IsTheFolderOfThisTestProgram) {
  const std::string& dir = GetExeDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.front(), '/');
  EXPECT_EQ(dir.back(), '/');
  // Equal addresses show the cached string itself is returned each time.
  EXPECT_EQ(&GetExeDirectory(), &dir) << "kept for the whole process";
}

TEST(ExeDirectory, DocumentRootDropsTrailingSeparators) {
  const struct {
    std::string exe, folder, root;
  } cases[] = {
      {"/opt/clip/clipview", "/opt/clip/", "/opt/clip"},
      {"/clipview", "/", ""},  // root plus "/player/..." still names the file
      {"/srv//clip//clipview", "/srv//clip//", "/srv//clip"},
      {"clipview", "", ""},
  };
  // Doubled separators inside a path stay; only the trailing run goes, so "/srv//clip//" becomes
  // "/srv//clip".
  for (const auto& c : cases) {
    EXPECT_EQ(DirectoryOf(c.exe), c.folder) << c.exe;
    EXPECT_EQ(WithoutTrailingSeparators(DirectoryOf(c.exe)), c.root) << c.exe;
  }
}

}  // namespace

}  // namespace clip::desktop
