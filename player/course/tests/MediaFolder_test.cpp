/*
 * Tests how MediaFolder tells playable and subtitle file names apart, and how it lists a real
 * temporary folder, including directories, symbolic links and a missing folder.
 */
#include "player/course/MediaFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clip::course {
namespace {

namespace fs = std::filesystem;

class MediaFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name make each test's folder its own, so parallel runs and
    // fixtures never share files.
    m_dir = fs::temp_directory_path() /
            ("media_folder_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  void Touch(const std::string& name) { std::ofstream(m_dir / name) << "x"; }

  fs::path m_dir;
};

// Extensions match in any letter case. A name ending in .frmv is a subtitle when the extension
// inside the seal is one, and playable otherwise. A leading "._", a bare extension and a name
// without a dot are neither.
TEST(MediaFolderNames, TellsPlayableAndSubtitleFilesApart) {
  struct Case {
    const char* name;
    bool playable;
    bool subtitle;
  };
  const Case cases[] = {
      {"第1课.flv.frmv", true, false}, {"a.FLV", true, false},      {"a.f4v", true, false},
      {"a.Mp4", true, false},          {"a.frmv", true, false},     {"a.FRMV", true, false},
      {"a.srt.frmv", false, true},     {"a.vtt.FRMV", false, true}, {"a.srt", false, true},
      {"a.zh-CN.VTT", false, true},    {"a.mkv", false, false},     {"._a.mp4", false, false},
      {".frmv", false, false},         {"mp4", false, false},       {"", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MediaFolder::IsPlayableName(c.name), c.playable) << c.name;
    EXPECT_EQ(MediaFolder::IsSubtitleName(c.name), c.subtitle) << c.name;
  }
}

// A directory named like a video and a dangling link are left out, while a link to a file is
// listed. Media come in natural order, and both plain and sealed subtitles are listed apart from
// them.
TEST_F(MediaFolderTest, ListsPlayableFilesInNaturalOrderAndSubtitlesApart) {
  for (const char* name : {"第10课.flv.frmv", "第2课.flv.frmv", "第1课.flv.frmv", "第1课.srt",
                           "notes.txt", "第1课.srt.frmv", "cover.jpg", "extra.MP4"}) {
    Touch(name);
  }
  fs::create_directory(m_dir / "folder.mp4");
  fs::create_symlink(m_dir / "第2课.flv.frmv", m_dir / "link.flv");
  fs::create_symlink(m_dir / "missing.flv", m_dir / "dangling.flv");

  const MediaFolder folder = MediaFolder::Read(m_dir);
  EXPECT_EQ(folder.Media(), (std::vector<std::string>{"extra.MP4", "link.flv", "第1课.flv.frmv",
                                                      "第2课.flv.frmv", "第10课.flv.frmv"}));
  EXPECT_EQ(folder.Subtitles(), (std::vector<std::string>{"第1课.srt", "第1课.srt.frmv"}));
}

// A folder that does not exist gives two empty lists.
TEST_F(MediaFolderTest, AMissingFolderListsNothing) {
  const MediaFolder folder = MediaFolder::Read(m_dir / "gone");
  EXPECT_TRUE(folder.Media().empty());
  EXPECT_TRUE(folder.Subtitles().empty());
}

}  // namespace
}  // namespace clip::course
