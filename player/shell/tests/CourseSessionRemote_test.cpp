#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/course/SubtitleText.h"
#include "player/shell/CourseSession.h"
#include "remote/tests/LoopbackHttpServer.h"

namespace clip::shell {
namespace {

using remote::testing::LoopbackHttpServer;
using remote::testing::ServeRange;
using Request = LoopbackHttpServer::Request;

TEST(CourseSessionRemoteTest, ACourseAddressIsThePlaylistWithItsLessonsAtTheSameFolder) {
  const std::string course =
      "clip-course 1\nlesson %E7%AC%AC1%E8%AF%BE%20a.flv.frmv\n"
      "subtitle %E7%AC%AC1%E8%AF%BE%20a.srt.frmv\nlesson 2.mp4.frmv\n";
  LoopbackHttpServer server([&](const Request& r) {
    if (r.target.rfind("/c/course.txt", 0) == 0) return ServeRange(r, course, "\"v1\"");
    LoopbackHttpServer::Reply missing;
    missing.status = 404;
    return missing;
  });
  CourseSession session("zh-CN");
  std::string error;
  // A signed address's query string is the course file's, not its lessons'.
  ASSERT_TRUE(session.OpenCourse(server.Url("/c/course.txt?sig=a%2Fb"), &error)) << error;
  ASSERT_EQ(session.Size(), 2u);
  const std::string first = server.Url("/c/%E7%AC%AC1%E8%AF%BE%20a.flv.frmv");
  state::ResumeStore store(testing::TempDir() + "/course_session_remote_resume");
  EXPECT_EQ(session.FirstToPlayInCourse(store), first);
  EXPECT_EQ(session.PathAt(1), server.Url("/c/2.mp4.frmv"));

  session.Open(first);
  EXPECT_EQ(session.CurrentIndex(), 0u);
  EXPECT_EQ(session.TrackPaths(),
            std::vector<std::string>{server.Url("/c/%E7%AC%AC1%E8%AF%BE%20a.srt.frmv")});
  const std::string json = session.PlaylistJson(store);
  EXPECT_NE(json.find("\"name\":\"第1课 a.flv.frmv\""), std::string::npos) << json;
  // The next lesson, as n or the end of the first asks for it, keeps the course.
  session.Open(*session.PathAt(1));
  EXPECT_EQ(session.CurrentIndex(), 1u);
  EXPECT_EQ(session.Size(), 2u);
}

// Plain subtitles named in a course on a server are fetched and offered as those beside a
// local lesson are, read to the same bound; one the server does not give is a track less.
TEST(CourseSessionRemoteTest, PlainSubtitlesOfACourseAddressAreOfferedWithinTheirBound) {
  const std::string course =
      "clip-course 1\nlesson a.flv.frmv\nsubtitle a.srt\nsubtitle a.en.vtt\n"
      "subtitle a.ja.srt\nsubtitle a.fr.srt\n";
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,500\n你好\n";
  const std::string vtt = "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nHello\n";
  // Larger than the bound: only its beginning is read, as from a disk.
  std::string huge = "1\n00:00:05,000 --> 00:00:06,000\nこんにちは\n\n";
  huge.resize(course::SubtitleText::kMaxFileBytes + (4 << 20), '\n');
  LoopbackHttpServer server([&](const Request& r) {
    if (r.target == "/c/course.txt") return ServeRange(r, course, "\"c\"");
    if (r.target == "/c/a.srt") return ServeRange(r, srt, "\"s\"");
    if (r.target == "/c/a.en.vtt") return ServeRange(r, vtt, "\"v\"");
    if (r.target == "/c/a.ja.srt") return ServeRange(r, huge, "\"h\"");
    LoopbackHttpServer::Reply missing;
    missing.status = 404;
    return missing;
  });
  CourseSession session("zh-CN");
  std::string error;
  ASSERT_TRUE(session.OpenCourse(server.Url("/c/course.txt"), &error)) << error;
  session.Open(server.Url("/c/a.flv.frmv"));
  ASSERT_EQ(session.TrackPaths().size(), 4u);
  const CourseSession::Subtitles subtitles = session.LoadSubtitles();
  ASSERT_EQ(subtitles.texts.size(), 3u) << subtitles.json;
  std::string all;
  for (const auto& text : subtitles.texts) {
    EXPECT_EQ(text->rfind("WEBVTT", 0), 0u);
    all += *text;
  }
  for (const char* cue : {"你好", "Hello", "こんにちは"}) {
    EXPECT_NE(all.find(cue), std::string::npos) << cue;
  }
  EXPECT_LT(server.body_bytes_sent(), course::SubtitleText::kMaxFileBytes + (1 << 20));
}

TEST(CourseSessionRemoteTest, AMissingHostileOrHugeCourseAddressIsRefused) {
  const std::string hostile = "clip-course 1\nlesson ..%2F..%2Fsecret.flv.frmv\n";
  const std::string huge = "clip-course 1\n" + std::string(3 << 20, '#');
  LoopbackHttpServer server([&](const Request& r) {
    if (r.target == "/hostile/course.txt") return ServeRange(r, hostile, "\"h\"");
    if (r.target == "/huge/course.txt") return ServeRange(r, huge, "\"g\"");
    LoopbackHttpServer::Reply missing;
    missing.status = 404;
    return missing;
  });
  const struct {
    std::string target, says;
  } cases[] = {
      {"/none/course.txt", "404"},
      {"/hostile/course.txt", "outside"},
      {"/huge/course.txt", "larger than"},
  };
  for (const auto& c : cases) {
    CourseSession session("zh-CN");
    std::string error;
    EXPECT_FALSE(session.OpenCourse(server.Url(c.target), &error)) << c.target;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.target << ": " << error;
    EXPECT_EQ(session.Size(), 0u);
  }
  // The huge one was refused from its first answer, not downloaded.
  EXPECT_LT(server.body_bytes_sent(), 1u << 20);
}

}  // namespace
}  // namespace clip::shell
