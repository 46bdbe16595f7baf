/*
 * Tests how InstalledData finds the player page and the program's icons from the program's folder.
 * Each test gets its own tree under the system temporary folder, named by process id and test name
 * so that concurrent runs and separate tests never share files. Touch makes a one-byte file along
 * with its folders and returns its path; Path only spells a path under the root without making
 * anything.
 */
#include "desktop/InstalledData.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace clip::desktop {

namespace {

namespace fs = std::filesystem;

// A fresh folder tree under the test's temporary folder, removed afterwards.
class InstalledDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("installed_data_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A tree left by an earlier interrupted run is cleared first, so its files cannot satisfy a
    // lookup here.
    fs::remove_all(m_root);
    // The program's own folder always exists: ".." is resolved through it.
    fs::create_directories(m_root / "usr" / "bin");
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::string Touch(const std::string& relative) {
    const fs::path file = m_root / relative;
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "x";
    return file.string();
  }
  std::string Path(const std::string& relative) const { return (m_root / relative).string(); }

  fs::path m_root;
};

TEST_F(InstalledDataTest, PageRootIsBesideTheProgramFirstThenInShare) {
  // An installed layout: bin/ and share/clipview/player/.
  Touch("usr/share/clipview/player/player.html");
  // The program folder gives the same answer whether or not it ends in a separator.
  EXPECT_EQ(InstalledData::FindPageRoot(Path("usr/bin/")), Path("usr/share/clipview"));
  EXPECT_EQ(InstalledData::FindPageRoot(Path("usr/bin")), Path("usr/share/clipview"));

  // A page beside the program wins, as in the build tree.
  Touch("usr/bin/player/player.html");
  EXPECT_EQ(InstalledData::FindPageRoot(Path("usr/bin/")), Path("usr/bin"));
}

TEST_F(InstalledDataTest, NoPageRootWhereNoPageIs) {
  fs::create_directories(Path("usr/share/clipview/player"));  // the folder without the page
  EXPECT_EQ(InstalledData::FindPageRoot(Path("usr/bin/")), "");
  EXPECT_FALSE(InstalledData::HasPage(Path("usr/share/clipview")));
}

TEST_F(InstalledDataTest, IconsBesideTheProgramElseInstalled) {
  Touch("usr/share/icons/hicolor/16x16/apps/clipview.png");
  Touch("usr/share/icons/hicolor/128x128/apps/clipview.png");
  Touch("usr/share/icons/hicolor/48x48/apps/clipview.png");
  Touch("usr/share/icons/hicolor/48x48/apps/clipseal.png");
  Touch("usr/share/icons/hicolor/scalable/apps/clipview.svg");
  // Only png files of the asked name count, so the svg and the clipseal icon are left out; they
  // were made as 16, 128, 48 but come back as 16, 48, 128, ordered by pixel size and not by name,
  // where 128 would sort before 16; the paths keep their "bin/.." segment.
  EXPECT_EQ(
      InstalledData::FindIconFiles(Path("usr/bin/"), "clipview"),
      (std::vector<std::string>{
          fs::path(Path("usr/bin/../share/icons/hicolor/16x16/apps/clipview.png")).string(),
          fs::path(Path("usr/bin/../share/icons/hicolor/48x48/apps/clipview.png")).string(),
          fs::path(Path("usr/bin/../share/icons/hicolor/128x128/apps/clipview.png")).string()}));
  EXPECT_TRUE(InstalledData::FindIconFiles(Path("usr/bin/"), "missing").empty());

  Touch("usr/bin/icons/hicolor/32x32/apps/clipview.png");
  // One icon beside the program replaces all the installed ones instead of joining them.
  EXPECT_EQ(InstalledData::FindIconFiles(Path("usr/bin/"), "clipview"),
            (std::vector<std::string>{Path("usr/bin/icons/hicolor/32x32/apps/clipview.png")}));
}

}  // namespace

}  // namespace clip::desktop
