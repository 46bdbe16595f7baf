/*
 * Tests SealTargets, which turns command-line paths into an ordered list of items, each with a
 * path and a problem text that is empty when the item can be sealed. IsMediaName accepts names
 * ending in .flv, .f4v or .mp4 in any letter case, with something before the dot. Collect keeps
 * named files whatever their extension, expands folders into their media files in name order, and
 * takes sub-folders after a folder's own files when recursive. It drops repeats of the same file
 * and keeps paths that do not exist for the sealing job to report.
 */
#include "tools/SealTargets.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;

// Keeps only the paths so whole lists can be compared in order.
std::vector<std::string> Paths(const std::vector<SealTargets::Item>& items) {
  std::vector<std::string> paths;
  for (const auto& item : items) paths.push_back(item.path);
  return paths;
}

TEST(SealTargetsTest, MediaNamesByExtensionInAnyCase) {
  for (const char* name : {"a.flv", "a.F4V", "b.Mp4", "x.y.flv"}) {
    EXPECT_TRUE(SealTargets::IsMediaName(name)) << name;
  }
  // ".flv" has no name before the extension and "flv" has no dot; a name ending in ".frmv" is not
  // media even if ".flv" comes before it.
  for (const char* name : {"a.flv.frmv", "a.mp3", ".flv", "flv", "a.flvx", "a.txt"}) {
    EXPECT_FALSE(SealTargets::IsMediaName(name)) << name;
  }
}

class SealTargetsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(files_.path_of("d/sub/deeper"));
    for (const char* name : {"d/b.flv", "d/a.MP4", "d/c.f4v", "d/notes.txt", "d/a.flv.frmv",
                             "d/sub/s.flv", "d/sub/deeper/z.mp4"}) {
      files_.write_plain(name, {1, 2, 3});
    }
    // A folder named like a video is still a folder.
    fs::create_directories(files_.path_of("d/folder.flv"));
  }
  std::string P(const std::string& name) const { return files_.path_of(name); }

  media_test_files files_;
};

TEST_F(SealTargetsFolderTest, FolderStandsForItsVideoFilesInNameOrder) {
  const auto items = SealTargets::Collect({P("d")}, false);
  // notes.txt, the .frmv file and the folder named folder.flv are all left out.
  EXPECT_EQ(Paths(items), (std::vector<std::string>{P("d/a.MP4"), P("d/b.flv"), P("d/c.f4v")}));
  for (const auto& item : items) EXPECT_EQ(item.problem, "");
}

TEST_F(SealTargetsFolderTest, RecursiveTakesSubFoldersAfterTheFolderOwnFiles) {
  EXPECT_EQ(Paths(SealTargets::Collect({P("d")}, true)),
            (std::vector<std::string>{P("d/a.MP4"), P("d/b.flv"), P("d/c.f4v"), P("d/sub/s.flv"),
                                      P("d/sub/deeper/z.mp4")}));
}

TEST_F(SealTargetsFolderTest, NamedFilesStayAsTheyAreAndRepeatsAreDropped) {
  // Any extension when named; a path that does not exist is left to the job to report.
  const auto items = SealTargets::Collect(
      {P("d/notes.txt"), P("d/b.flv"), P("d"), P("d/../d/b.flv"), P("gone.flv")}, false);
  // "d/../d/b.flv" and the b.flv inside d are the same file, already listed as the second
  // argument, so both are dropped and the first position is kept.
  EXPECT_EQ(Paths(items), (std::vector<std::string>{P("d/notes.txt"), P("d/b.flv"), P("d/a.MP4"),
                                                    P("d/c.f4v"), P("gone.flv")}));
  for (const auto& item : items) EXPECT_EQ(item.problem, "");
}

TEST_F(SealTargetsFolderTest, LinkLoopsAreNotFollowedAndBrokenLinksAreKept) {
  // sub/loop points back to d; following it would list d again without end, so links to folders
  // are not followed.
  fs::create_directory_symlink(P("d"), P("d/sub/loop"));
  fs::create_symlink(P("d/missing.flv"), P("d/broken.flv"));
  const auto items = SealTargets::Collect({P("d")}, true);
  // The broken link is kept in its name-order place.
  EXPECT_EQ(Paths(items),
            (std::vector<std::string>{P("d/a.MP4"), P("d/b.flv"), P("d/broken.flv"), P("d/c.f4v"),
                                      P("d/sub/s.flv"), P("d/sub/deeper/z.mp4")}));
}

TEST_F(SealTargetsFolderTest, PipesAreRefusedWithoutBeingOpened) {
  // The pipe is still listed by name, after c.f4v, but with a problem text instead of an empty
  // one.
  ASSERT_EQ(::mkfifo(P("d/pipe.flv").c_str(), 0600), 0);
  const auto items = SealTargets::Collect({P("d")}, false);
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].path, P("d/c.f4v"));
  EXPECT_EQ(items[3].path, P("d/pipe.flv"));
  EXPECT_EQ(items[3].problem, "not a regular file");
}

}  // namespace

}  // namespace clip::tool
