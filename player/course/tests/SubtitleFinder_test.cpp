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

TEST(SubtitleFinder, OffersAtMostTheTrackLimit) {
  std::vector<std::string> folder;
  for (int i = 0; i < 40; ++i) folder.push_back("a.t" + std::to_string(i) + ".srt");
  EXPECT_EQ(SubtitleFinder::Find("a.mp4", folder).size(), SubtitleFinder::kMaxTracks);
  EXPECT_TRUE(SubtitleFinder::Find(".mp4", {".srt"}).empty());
}

}  // namespace
}  // namespace clip::course
