/*
 * Tests how PageRoot picks the folder the player page is served from, given a program's folder
 * with or without a trailing slash. Find returns the given folder when player/player.html is in
 * it, share/clipview under the parent when the page is there, and otherwise player/shell under the
 * parent.
 */
#include "tools/PageRoot.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

TEST(PageRootTest, BuildTreeFolderWhenNoPageIsBeside) {
  EXPECT_EQ(PageRoot::Find("/build/tools/"), "/build/player/shell");
  EXPECT_EQ(PageRoot::Find("/build/tools"), "/build/player/shell");
  // An empty folder falls back to the relative path "../player/shell".
  EXPECT_EQ(PageRoot::Find(""), "../player/shell");
}

TEST(PageRootTest, OwnFolderWhenThePageIsBeside) {
  media_test_files files;
  const std::string folder = files.path_of("install");
  std::filesystem::create_directories(folder + "/player");
  files.write_plain("install/player/player.html", {'<', 'p', '>'});
  EXPECT_TRUE(PageRoot::HasPage(folder));
  EXPECT_EQ(PageRoot::Find(folder + "/"), folder);
  // A folder that does not exist has no page.
  EXPECT_FALSE(PageRoot::HasPage(files.path_of("elsewhere")));
}

TEST(PageRootTest, InstalledPageOfClipviewInShare) {
  media_test_files files;
  std::filesystem::create_directories(files.path_of("prefix/bin"));
  std::filesystem::create_directories(files.path_of("prefix/share/clipview/player"));
  files.write_plain("prefix/share/clipview/player/player.html", {'<', 'p', '>'});
  EXPECT_EQ(PageRoot::Find(files.path_of("prefix/bin") + "/"),
            files.path_of("prefix/share/clipview"));
}

}  // namespace

}  // namespace clip::tool
