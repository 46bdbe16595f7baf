/*
 * Tests the lesson list text format from several sides. It checks that written lists read back
 * exactly, even with percent-escaped awkward names. It checks that names reaching outside the
 * course folder are dropped on writing and refused on reading, and that counts and sizes are
 * bounded. It also covers how names resolve against the course file's own location, and how a list
 * is built from a real folder of sealed files.
 */
#include "player/course/CourseList.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace clip::course {
namespace {

using Lessons = std::vector<CourseList::Lesson>;

TEST(CourseListTest, WrittenListReadsBackWithAwkwardNames) {
  const Lessons lessons = {
      {"第1课 开始.flv.frmv", {"第1课 开始.zh.srt.frmv", "第1课 开始.srt.frmv"}},
      {"50% off line #2.mp4.frmv", {}},
      {"part 2/a?b#c&d+e.f4v.frmv", {"part 2/a?b#c&d+e.vtt.frmv"}},
  };
  const std::string text = CourseList::Write(lessons);
  // Seven newlines: the header line, three lesson lines and three subtitle lines (two, none and
  // one per lesson).
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 7);
  // The escaping is visible in the text: '%' is written as %25, each space as %20 and '#' as %23.
  EXPECT_NE(text.find("\nlesson 50%25%20off%20line%20%232.mp4.frmv\n"), std::string::npos);
  Lessons read;
  std::string error;
  ASSERT_TRUE(CourseList::Read(text, &read, &error)) << error;
  // Equality covers order and subtitles too, so the name holding a slash, '?' and '#' must survive
  // the round trip unchanged.
  EXPECT_EQ(read, lessons);
}

TEST(CourseListTest, WriterLeavesOutNamesThatLeaveTheFolder) {
  const std::string text = CourseList::Write({{"../x.flv.frmv", {}},
                                              {"a\nb.flv.frmv", {}},
                                              {"a.flv.frmv", {"/etc/passwd", "a.srt.frmv"}}});
  // Only the header and the one clean pair remain. The parent step, the newline inside a name and
  // the absolute path are dropped silently rather than failing the write.
  EXPECT_EQ(text, "clip-course 1\nlesson a.flv.frmv\nsubtitle a.srt.frmv\n");
}

TEST(CourseListTest, ReaderRefusesHostileOrMalformedFiles) {
  const std::string head = "clip-course 1\n";
  const struct {
    std::string text;
    std::string says;
  } cases[] = {
      {"", "empty"},
      {"clip-course 2\nlesson a.flv.frmv\n", "first line"},
      {"<html>lesson a.flv.frmv</html>\n", "first line"},
      {head, "no lessons"},
      {head + "lesson ../a.flv.frmv\n", "line 2 names a file outside"},
      {head + "lesson %2E%2E/a.flv.frmv\n", "outside"},
      {head + "lesson a/../../b.flv.frmv\n", "outside"},
      {head + "lesson /etc/a.flv.frmv\n", "outside"},
      {head + "lesson %2Fetc/a.flv.frmv\n", "outside"},
      {head + "lesson //other.host/a.flv.frmv\n", "outside"},
      {head + "lesson a%5C..%5Cb.flv.frmv\n", "outside"},
      {head + "lesson a%00.flv.frmv\n", "outside"},
      {head + "lesson a//b.flv.frmv\n", "outside"},
      {head + "lesson \n", "outside"},
      {head + "lesson a%2.flv.frmv\n", "bad % escape"},
      {head + "lesson a%zz.flv\n", "bad % escape"},
      {head + "lesson a%\n", "bad % escape"},
      {head + "subtitle a.srt.frmv\nlesson a.flv.frmv\n", "before any lesson"},
      {head + "lesson a.flv.frmv\nvideo b.flv.frmv\n", "line 3 is neither"},
      {head + "lesson a.flv.frmv\nlesson\n", "neither"},
      {head + "lesson " + std::string(CourseList::kMaxNameBytes + 1, 'a') + "\n", "outside"},
      {head + std::string(CourseList::kMaxBytes, '#'), "larger than 1 MiB"},
  };
  for (const auto& c : cases) {
    // Seeding the output with a stale lesson checks that a failed Read leaves it empty rather than
    // half filled.
    Lessons read = {{"stale", {}}};
    std::string error;
    EXPECT_FALSE(CourseList::Read(c.text, &read, &error)) << c.text.substr(0, 80);
    EXPECT_NE(error.find(c.says), std::string::npos) << c.text.substr(0, 80) << ": " << error;
    EXPECT_TRUE(read.empty());
  }
}

TEST(CourseListTest, ReaderBoundsCountsAndToleratesCommentsAndCrlf) {
  // CRLF line ends, '#' comment lines and blank lines are all accepted.
  std::string text = "clip-course 1\r\n# made by hand\r\n\r\nlesson a.flv.frmv\r\n";
  for (std::size_t i = 0; i < CourseList::kMaxSubtitles + 5; ++i) text += "subtitle a.srt.frmv\n";
  Lessons read;
  std::string error;
  ASSERT_TRUE(CourseList::Read(text, &read, &error)) << error;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, "a.flv.frmv");
  // Subtitles beyond kMaxSubtitles are dropped rather than failing the read.
  EXPECT_EQ(read[0].subtitles.size(), CourseList::kMaxSubtitles);

  std::string many = "clip-course 1\n";
  // One lesson line past kMaxLessons fails the whole read.
  for (std::size_t i = 0; i <= CourseList::kMaxLessons; ++i) many += "lesson a.flv.frmv\n";
  EXPECT_FALSE(CourseList::Read(many, &read, &error));
  EXPECT_NE(error.find("too many lessons"), std::string::npos);
}

// Resolve handles URLs and local paths differently. For a URL it drops the course file's query and
// fragment, keeps the scheme as written, percent-encodes each UTF-8 byte and any '?' in the name,
// and keeps '/' as a path step. A local path is joined without escaping, and a bare course file
// name yields the name alone.
TEST(CourseListTest, ResolveStaysInTheCourseFileFolder) {
  const struct {
    std::string course, name, where;
  } cases[] = {
      {"https://h:8443/c/course.txt", "第1课 a.flv.frmv",
       "https://h:8443/c/%E7%AC%AC1%E8%AF%BE%20a.flv.frmv"},
      {"HTTP://h/c/course.txt?X-Sig=a/b#x", "a?b.flv.frmv", "HTTP://h/c/a%3Fb.flv.frmv"},
      {"http://h/course.txt", "sub/a.flv.frmv", "http://h/sub/a.flv.frmv"},
      {"/home/u/c/course.txt", "a b.flv.frmv", "/home/u/c/a b.flv.frmv"},
      {"course.txt", "a.flv.frmv", "a.flv.frmv"},
  };
  for (const auto& c : cases) EXPECT_EQ(CourseList::Resolve(c.course, c.name), c.where);
  // Only the last path segment counts, with any query ignored: a query value of course.txt does
  // not match, and neither does a further .frmv extension.
  EXPECT_TRUE(CourseList::IsCourseFileName("https://h/c/course.txt?sig=1"));
  EXPECT_TRUE(CourseList::IsCourseFileName("/x/course.txt"));
  EXPECT_FALSE(CourseList::IsCourseFileName("https://h/c/course.txt.frmv"));
  EXPECT_FALSE(CourseList::IsCourseFileName("https://h/?f=course.txt"));
}

TEST(CourseListTest, FromFolderTakesSealedLessonsAndTheirSealedSubtitles) {
  namespace fs = std::filesystem;
  const fs::path dir =
      fs::temp_directory_path() / ("course_list_test_" + std::to_string(::getpid()));
  // Clearing first removes leftovers from an earlier run that had the same process id.
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* name : {"第10课.flv", "第10课.flv.frmv", "第2课.mp4.frmv", "第2课.srt.frmv",
                           "第2课.srt", "第10课.zh.srt.frmv", "notes.txt"}) {
    std::ofstream(dir / name) << "x";
  }
  // Only sealed (.frmv) media become lessons, in natural order, so 第2课 comes before 第10课. Each
  // lesson gets only its sealed subtitles: the plain .flv, the plain .srt and notes.txt are left
  // out.
  const Lessons lessons = CourseList::FromFolder(MediaFolder::Read(dir));
  // The folder is removed before the comparison so that a failing expectation leaves no files
  // behind.
  fs::remove_all(dir);
  const Lessons expected = {{"第2课.mp4.frmv", {"第2课.srt.frmv"}},
                            {"第10课.flv.frmv", {"第10课.zh.srt.frmv"}}};
  EXPECT_EQ(lessons, expected);
}

}  // namespace
}  // namespace clip::course
