#include "player/course/SubtitleFinder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clip::course {
namespace {

TEST(SubtitleFinder, BaseNameDropsSealAndMediaExtension) {
  EXPECT_EQ(SubtitleFinder::BaseName("第1课.flv.frmv"), "第1课");
  EXPECT_EQ(SubtitleFinder::BaseName("第1课.FRMV"), "第1课");
  EXPECT_EQ(SubtitleFinder::BaseName("a.b.MP4"), "a.b");
  EXPECT_EQ(SubtitleFinder::BaseName("a.mkv"), "a.mkv");
}

TEST(SubtitleFinder, FindsTheFilesOfTheSameBaseNameOnly) {
  const std::vector<std::string> folder = {
      "第1课.flv.srt",   "第1课.srt",          "第1课.srt.frmv",
      "第1课.zh-CN.vtt", "第1课.flv.en.srt",   "第1课.SRT",
      "第10课.srt",      "第1课x.srt",         "第1课..srt",
      "第2课.srt",       "第1课.flv.frmv.srt", "第1课.a-very-long-tag-that-is-not-a-language.srt"};
  const std::vector<SubtitleFinder::Track> tracks = SubtitleFinder::Find("第1课.flv.frmv", folder);
  std::vector<std::string> found;
  std::vector<std::string> labels;
  for (const auto& track : tracks) {
    found.push_back(track.file);
    labels.push_back(track.label);
  }
  // Untagged first, each group in the order given.
  EXPECT_EQ(found, (std::vector<std::string>{"第1课.flv.srt", "第1课.srt", "第1课.srt.frmv",
                                             "第1课.SRT", "第1课.zh-CN.vtt", "第1课.flv.en.srt",
                                             "第1课.flv.frmv.srt"}));
  EXPECT_EQ(labels, (std::vector<std::string>{"", "", "", "", "zh-CN", "en", "frmv"}));
}

// Which track the viewer meets first and what each is called, by the viewer's language.
TEST(SubtitleFinder, TheViewersLanguageLeadsAndEachTrackIsNamedByItsLanguage) {
  struct Case {
    std::vector<std::string> folder;
    const char* viewer;
    std::vector<std::string> names;  // in the order offered
  };
  const Case cases[] = {
      {{"lesson.en.srt", "lesson.zh-CN.srt"}, "zh-CN", {"中文", "English"}},
      {{"lesson.en.srt", "lesson.zh-CN.srt"}, "en-US", {"English", "中文"}},
      {{"lesson.en.srt", "lesson.zh-CN.srt"}, "", {"English", "中文"}},
      {{"lesson.en.srt", "lesson.zh-CN.srt"}, "de-DE", {"English", "中文"}},
      {{"lesson.srt"}, "zh-CN", {"默认"}},
      // An untagged file is probably in the course's own language: after the viewer's.
      {{"lesson.en.srt", "lesson.srt"}, "zh-CN", {"默认", "English"}},
      {{"lesson.en.srt", "lesson.srt"}, "en-GB", {"English", "默认"}},
      // Both scripts of Chinese are told apart, the viewer's first; a region of the viewer's
      // own script fits better than the bare language.
      {{"lesson.cht.srt", "lesson.zh.srt", "lesson.zh-Hans.srt"},
       "zh-TW",
       {"繁體中文", "中文", "简体中文"}},
      {{"lesson.zh-TW.srt", "lesson.chs.srt", "lesson.en.srt"},
       "zh-CN",
       {"简体中文", "繁體中文", "English"}},
      {{"lesson.eng.srt", "lesson.ja.srt", "lesson.Commentary.srt"},
       "ja-JP",
       {"日本語", "English", "Commentary"}},
      // Repeated names are numbered, in the order offered.
      {{"lesson.flv.en.srt", "lesson.en.srt", "lesson.srt", "lesson.flv.srt"},
       "",
       {"默认", "默认 2", "English", "English 2"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& track : SubtitleFinder::Find("lesson.flv", c.folder, c.viewer)) {
      names.push_back(track.name);
    }
    EXPECT_EQ(names, c.names) << "viewer " << c.viewer << ", first file " << c.folder.front();
  }
}

TEST(SubtitleFinder, OffersAtMostTheTrackLimit) {
  std::vector<std::string> folder;
  for (int i = 0; i < 40; ++i) folder.push_back("a.t" + std::to_string(i) + ".srt");
  EXPECT_EQ(SubtitleFinder::Find("a.mp4", folder).size(), SubtitleFinder::kMaxTracks);
  EXPECT_TRUE(SubtitleFinder::Find(".mp4", {".srt"}).empty());
}

}  // namespace
}  // namespace clip::course
