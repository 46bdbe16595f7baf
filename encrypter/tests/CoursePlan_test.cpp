/*
 * Tests CoursePlan, which lists the files of a course folder, gives each one its sealed copy's
 * name and a lesson, and decides per file whether to seal it, skip it as up to date or as already
 * sealed, or report a clash. The table test builds entries by hand and calls Make; a second test
 * lets Read scan real folders in a temporary directory; a third checks DefaultOutputFolder. Row
 * flattens each item into one string, so a whole plan compares as a vector of rows and a failure
 * shows every row at once.
 */
#include "encrypter/CoursePlan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "encrypter/EncryptionJob.h"
#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

namespace {

using Step = CoursePlan::Step;
using test_files::RandomBytes;
using test_files::TempDir;
using test_files::WriteFile;

// One row of a plan: "source -> target [lesson] step".
std::string Row(const CoursePlan::Item& item) {
  // Indexed by the step's integer value, so this order has to follow the order of
  // CoursePlan::Step's values.
  static const char* const kSteps[] = {"seal", "up to date", "already sealed", "clash"};
  return item.source + " -> " + item.target + " [" + item.lesson + "] " +
         kSteps[static_cast<int>(item.step)];
}

std::vector<std::string> Rows(const CoursePlan& plan) {
  std::vector<std::string> rows;
  for (const CoursePlan::Item& item : plan.Items()) rows.push_back(Row(item));
  return rows;
}

// Natural order puts 第2课 before 第10课; subtitles such as 第2课.zh.vtt and 第2课.mp4.srt follow their
// lesson; 其他.srt matches no lesson and gets an empty one; notes.txt is left out. Equal times (5
// and 5) still seal, because only a strictly newer copy is up to date.
TEST(CoursePlanTest, ListsLessonsWithTheirSubtitlesAndDecidesEachFile) {
  struct Case {
    const char* what;
    std::vector<CoursePlan::Entry> course;
    std::vector<CoursePlan::Entry> output;
    bool force;
    std::vector<std::string> rows;
  };
  // Entries here carry a name, a time, a flag that marks protected content and, as the folder case
  // uses it, a flag that is false for a folder. An item that is already sealed gets an empty
  // target, and a clash marks both files whose copies would collide.
  const Case cases[] = {
      {"natural order, subtitles beside their lesson, other files left out",
       {{"第10课.flv", 1},
        {"第2课.mp4", 1},
        {"第10课.srt", 1},
        {"第2课.zh.vtt", 1},
        {"第2课.mp4.srt", 1},
        {"notes.txt", 1},
        {"其他.srt", 1}},
       {},
       false,
       {"第2课.mp4 -> 第2课.mp4.frmv [第2课.mp4] seal",
        "第2课.mp4.srt -> 第2课.mp4.srt.frmv [第2课.mp4] seal",
        "第2课.zh.vtt -> 第2课.zh.vtt.frmv [第2课.mp4] seal",
        "第10课.flv -> 第10课.flv.frmv [第10课.flv] seal",
        "第10课.srt -> 第10课.srt.frmv [第10课.flv] seal", "其他.srt -> 其他.srt.frmv [] seal"}},
      {"a copy newer than its source is up to date; an older one or force seals again",
       {{"a.flv", 5}, {"b.flv", 5}, {"c.flv", 5}},
       {{"a.flv.frmv", 6}, {"b.flv.frmv", 4}, {"c.flv.frmv", 5}},
       false,
       {"a.flv -> a.flv.frmv [a.flv] up to date", "b.flv -> b.flv.frmv [b.flv] seal",
        "c.flv -> c.flv.frmv [c.flv] seal"}},
      {"force",
       {{"a.flv", 5}},
       {{"a.flv.frmv", 6, true}},
       true,
       {"a.flv -> a.flv.frmv [a.flv] seal"}},
      {"protected by content or by name: nothing to seal, and no copy made; a folder is no lesson",
       {{"a.mp4", 1, true},
        {"b.flv.frmv", 1, true},
        {"b.srt.frmv", 1, true},
        {"c.flv", 1},
        {"d.flv", 1, false, false}},
       {},
       false,
       {"a.mp4 ->  [a.mp4] already sealed", "b.flv.frmv ->  [b.flv.frmv] already sealed",
        "b.srt.frmv ->  [b.flv.frmv] already sealed", "c.flv -> c.flv.frmv [c.flv] seal"}},
      {"copies whose names differ only in case clash, as does a folder in the way",
       {{"A.flv", 1}, {"a.flv", 1}, {"b.mp4", 1}, {"c.mp4", 1}},
       {{"b.mp4.frmv", 9, false, false}},
       false,
       {"A.flv -> A.flv.frmv [A.flv] clash", "a.flv -> a.flv.frmv [a.flv] clash",
        "b.mp4 -> b.mp4.frmv [b.mp4] clash", "c.mp4 -> c.mp4.frmv [c.mp4] seal"}},
      {"one subtitle that two lessons share goes with the first",
       {{"x.flv", 1}, {"x.mp4", 1}, {"x.srt", 1}},
       {},
       false,
       {"x.flv -> x.flv.frmv [x.flv] seal", "x.srt -> x.srt.frmv [x.flv] seal",
        "x.mp4 -> x.mp4.frmv [x.mp4] seal"}},
  };
  for (const Case& c : cases) {
    // The case's description labels a failing comparison, so the loop can go on through the other
    // cases.
    EXPECT_EQ(Rows(CoursePlan::Make(c.course, c.output, c.force)), c.rows) << c.what;
  }
}

TEST(CoursePlanTest, ReadsBothFoldersAndCountsTheSteps) {
  TempDir dir;
  // A folder named like a lesson, which must not appear in the plan.
  std::filesystem::create_directories(dir / "course/sub.flv");
  std::filesystem::create_directories(dir / "out");
  WriteFile(dir / "course/第1课.flv", RandomBytes(300, 1));
  WriteFile(dir / "course/第1课.srt", {'1', '\n'});
  WriteFile(dir / "course/第2课.mp4", RandomBytes(300, 2));
  // Protected content under a plain name: its first bytes tell.
  const std::string small = dir / "small.flv";
  // Sealing this three-byte file gives protected content under the plain name 第3课.flv, which Read
  // has to detect from the file's bytes.
  WriteFile(small, {'F', 'L', 'V'});
  EncryptionJob job;
  job.SetSourcePath(small);
  job.SetTargetPath(dir / "course/第3课.flv");
  job.RunEncryption();
  ASSERT_EQ(job.Status(), EncryptStatus::kSuccess);
  // An empty copy is enough: only its time, one second after the source's, decides that it is up
  // to date.
  WriteFile(dir / "out/第1课.flv.frmv", {});
  // Set apart: the file system's clock may give two writes in a row the same time.
  std::filesystem::last_write_time(
      dir / "out/第1课.flv.frmv",
      std::filesystem::last_write_time(dir / "course/第1课.flv") + std::chrono::seconds(1));

  const CoursePlan plan = CoursePlan::Read(dir / "course", dir / "out", false);
  EXPECT_EQ(Rows(plan), (std::vector<std::string>{
                            "第1课.flv -> 第1课.flv.frmv [第1课.flv] up to date",
                            "第1课.srt -> 第1课.srt.frmv [第1课.flv] seal",
                            "第2课.mp4 -> 第2课.mp4.frmv [第2课.mp4] seal",
                            "第3课.flv ->  [第3课.flv] already sealed",
                        }));
  // Two seals: 第1课.srt and 第2课.mp4.
  EXPECT_EQ(plan.Count(Step::kSeal), 2u);
  EXPECT_EQ(plan.Count(Step::kUpToDate), 1u);
  EXPECT_EQ(plan.Count(Step::kAlreadySealed), 1u);
  // A missing output folder is an empty one.
  EXPECT_EQ(CoursePlan::Read(dir / "course", dir / "nowhere", false).Count(Step::kSeal), 3u);
}

TEST(CoursePlanTest, TheDefaultOutputFolderIsANewOneBesideTheCourse) {
  // A trailing slash and a "." component give the same result: " 加密版" is appended to the folder's
  // own name, beside it in /media.
  for (const char* course : {"/media/课程", "/media/课程/", "/media/./课程"}) {
    EXPECT_EQ(CoursePlan::DefaultOutputFolder(course), std::filesystem::path("/media/课程 加密版"))
        << course;
  }
}

}  // namespace

}  // namespace clip::encrypt
