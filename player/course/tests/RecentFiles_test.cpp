/*
 * Tests how recent entries become one offer per course folder: later entries count as newer, and
 * paths that do not exist are skipped.
 */
#include "player/course/RecentFiles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace clip::course {
namespace {

// Reduces entries to their paths so whole lists can be compared at once.
std::vector<std::string> Paths(const std::vector<RecentFiles::Entry>& entries) {
  std::vector<std::string> paths;
  for (const auto& entry : entries) paths.push_back(entry.path);
  return paths;
}

TEST(RecentFiles, EachCourseOnceAtItsLatestLessonNewestCourseFirst) {
  const std::set<std::string> existing = {"/c/1", "/c/2", "/c/3", "/d/1", "/e/1", "/c/sub/1"};
  const auto exists = [&](const std::string& path) { return existing.count(path) > 0; };
  const std::vector<RecentFiles::Entry> entries = {
      {"/c/1", 10, 100.0}, {"/gone/x", 5, {}},  {"/e/1", 3, {}},
      {"/c/2", 20, 100.0}, {"", 7, {}},         {"/c/1", 30, 100.0},
      {"/d/1", 1, {}},     {"/c/sub/1", 2, {}}, {"/e/2", 4, {}}};
  // Traced from the newest entry back: /e/2 is gone, so /e offers /e/1. Next come /c/sub, then /d,
  // then /c at its later /c/1 entry. The empty path and /gone/x are dropped, and the older /c/2
  // loses to that /c/1.
  const std::vector<RecentFiles::Entry> chosen = RecentFiles::Select(entries, exists);
  // /e/2 is gone: its course, played last, goes on at the lesson played before it. A folder
  // inside a course is a course of its own.
  EXPECT_EQ(Paths(chosen), (std::vector<std::string>{"/e/1", "/c/sub/1", "/d/1", "/c/1"}));
  // Position 30 shows the later of the two /c/1 entries was kept.
  EXPECT_EQ(chosen[3].position, 30);
}

// Twenty courses of two lessons each; only the kMaxShown newest, /f19 down to /f12, remain, each
// at its second lesson.
TEST(RecentFiles, OffersAtMostEightCourses) {
  std::vector<RecentFiles::Entry> entries;
  for (int i = 0; i < 20; ++i) {
    entries.push_back({"/f" + std::to_string(i) + "/1", 1, {}});
    entries.push_back({"/f" + std::to_string(i) + "/2", 1, {}});
  }
  const auto chosen = RecentFiles::Select(entries, [](const std::string&) { return true; });
  ASSERT_EQ(chosen.size(), RecentFiles::kMaxShown);
  EXPECT_EQ(chosen.front().path, "/f19/2");
  EXPECT_EQ(chosen.back().path, "/f12/2");
}

}  // namespace
}  // namespace clip::course
