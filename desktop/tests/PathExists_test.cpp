#include "desktop/PathExists.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace clip::desktop {

namespace {

TEST(PathExists, FilesAndFoldersThatCanBeStatted) {
  const auto dir = std::filesystem::temp_directory_path();
  const std::string file = (dir / ("path-exists-" + std::to_string(getpid()))).string();
  std::ofstream(file) << "x";
  EXPECT_TRUE(PathExists(file));
  EXPECT_TRUE(PathExists(dir.string()));
  std::filesystem::remove(file);
  EXPECT_FALSE(PathExists(file));
  EXPECT_FALSE(PathExists(""));
  // The part before the NUL exists, but the path as given does not.
  EXPECT_FALSE(PathExists(dir.string() + std::string(1, '\0') + "x"));
}

}  // namespace

}  // namespace clip::desktop
