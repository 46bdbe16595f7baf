/*
 * Tests CourseSession on real temporary folders: how the folder around an opened lesson is listed,
 * how a course file replaces that list, how subtitles beside a lesson are found, read and sealed,
 * how the playlist and recent lists are rendered as JSON from a ResumeStore, and how index
 * messages are parsed. The CourseSessionTest fixture builds one course folder per test. That
 * folder holds three lessons written in an order that is not the listing's, some subtitles and a
 * text file. Remember then records a resume entry the way the dialog would, so expected states and
 * shares follow from its numbers.
 */
#include "player/shell/CourseSession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedKey.h"
#include "player/media/tests/media_test_files.h"

namespace clip::shell {
namespace {

namespace fs = std::filesystem;
using state::ResumeStore;

// An environment variable set (or, for null, unset) for as long as this lives.
class EnvironmentVariable {
 public:
  // The earlier value is read before it is overwritten, so the destructor can put it back; a null
  // value unsets the variable instead of setting it empty.
  EnvironmentVariable(const char* name, const char* value) : m_name(name) {
    const char* before = std::getenv(name);
    if (before != nullptr) m_before = before;
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Restores exactly what was there: the old value if there was one, otherwise the variable is
  // unset again.
  ~EnvironmentVariable() {
    if (m_before) {
      ::setenv(m_name, m_before->c_str(), 1);
    } else {
      ::unsetenv(m_name);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive this object; here every name is a string
  // literal.
  const char* m_name;
  // Empty when the variable was unset before construction, which is what tells the destructor to
  // unset rather than restore.
  std::optional<std::string> m_before;
};

class CourseSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID and test name make the folder unique per test and per run, so parallel runs
    // and earlier failures do not share files.
    m_dir = fs::temp_directory_path() /
            ("course_session_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears anything a crashed earlier run left behind before the folder is rebuilt.
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "course");
    // The lessons are written out of order on purpose. The listing must yield 第1课, 第2课, 第10课 by
    // number, although byte order would put 第10课 before 第2课. notes.txt is never listed, which is
    // why folder sizes below are 3.
    for (const char* name : {"第10课.flv.frmv", "第2课.flv.frmv", "第1课.flv.frmv", "第1课.srt",
                             "第1课.en.srt", "第10课.srt", "notes.txt"}) {
      // Each file's content is its own name, enough for files that are only listed, never decoded.
      std::ofstream(m_dir / "course" / name) << name;
    }
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string Lesson(const char* name) const { return (m_dir / "course" / name).string(); }
  // A file played to position of duration seconds, as the dialog records it.
  void Remember(ResumeStore& store, const std::string& path, double position, double duration) {
    // A fresh key per call: 64 copies of 'a', then 'b', and so on, so each Remember is its own
    // store entry, even for a path remembered before.
    const std::string key = std::string(64, static_cast<char>('a' + m_keys++));
    store.SetFile(key, path);
    store.SetDuration(key, duration);
    store.SetPosition(key, position);
  }

  fs::path m_dir;
  int m_keys = 0;
};

// The resume store decides each lesson's state. 600 of 600 seconds is watched with share 1.000,
// 150 of 600 is started with share 0.250, and a lesson with no entry is new with a null duration.
TEST_F(CourseSessionTest, ListsTheFolderAroundTheFileWithItsStatesAndSubtitles) {
  ResumeStore store(m_dir / "resume");
  Remember(store, Lesson("第1课.flv.frmv"), 600, 600);
  Remember(store, Lesson("第2课.flv.frmv"), 150, 600);

  CourseSession session;
  session.Open(Lesson("第2课.flv.frmv"));
  EXPECT_EQ(session.Size(), 3u);
  EXPECT_EQ(session.CurrentIndex(), 1u);
  EXPECT_EQ(session.CurrentPath(), Lesson("第2课.flv.frmv"));
  EXPECT_EQ(session.PathAt(2), Lesson("第10课.flv.frmv"));
  // Past the last of the three lessons there is no path, not an empty string.
  EXPECT_FALSE(session.PathAt(3));
  EXPECT_EQ(
      session.PlaylistJson(store),
      "{\"current\":1,\"files\":["
      "{\"name\":\"第1课.flv.frmv\",\"duration\":600.000,\"state\":\"watched\",\"share\":1.000},"
      "{\"name\":\"第2课.flv.frmv\",\"duration\":600.000,\"state\":\"started\",\"share\":0.250},"
      "{\"name\":\"第10课.flv.frmv\",\"duration\":null,\"state\":\"new\",\"share\":0.000}]}");
  // 第2课 has no subtitle beside it: 第1课.srt and 第10课.srt belong to other lessons, so no tracks are
  // offered.
  EXPECT_EQ(session.LoadSubtitles().json, "{\"tracks\":[]}");
}

TEST_F(CourseSessionTest, SubtitlesBesideTheFileAreReadAndAnUnreadableOneIsLeftOut) {
  // Written with CRLF line endings; the expected WEBVTT text has plain newlines, so reading
  // normalises them.
  std::ofstream(Lesson("第1课.srt")) << "1\r\n00:00:01,000 --> 00:00:02,000\r\n你好\r\n";
  std::ofstream(Lesson("第1课.en.srt")) << "1\n00:00:03,000 --> 00:00:04,000\nhello\n";
  // A ".frmv" subtitle file that is not sealed is not what it says.
  std::ofstream(Lesson("第1课.zh.srt.frmv")) << "1\n00:00:05,000 --> 00:00:06,000\nplain\n";
  CourseSession session("zh-CN");
  session.Open(Lesson("第1课.flv.frmv"));
  // The sealed-looking .frmv file is listed first among the paths. It only drops out once read,
  // because its bytes are not sealed.
  EXPECT_EQ(session.TrackPaths(),
            (std::vector<std::string>{Lesson("第1课.zh.srt.frmv"), Lesson("第1课.srt"),
                                      Lesson("第1课.en.srt")}));
  const CourseSession::Subtitles subtitles = session.LoadSubtitles();
  // Only two tracks survive reading. The plain .srt has no language in its name and is labelled
  // 默认; .en.srt is labelled English.
  EXPECT_EQ(subtitles.json, "{\"tracks\":[\"默认\",\"English\"]}");
  ASSERT_EQ(subtitles.texts.size(), 2u);
  EXPECT_EQ(*subtitles.texts[0], "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n你好\n");
  EXPECT_EQ(*subtitles.texts[1], "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nhello\n");
  // For an English-speaking viewer the English track leads; the viewer's language is the
  // environment's where none is given.
  CourseSession english("en-US");
  english.Open(Lesson("第1课.flv.frmv"));
  EXPECT_EQ(english.LoadSubtitles().json, "{\"tracks\":[\"English\",\"默认\"]}");
  // The variables are set only while the session is built. It still prefers English afterwards, so
  // the language is taken once at construction. LANGUAGE is unset so LC_ALL alone decides.
  CourseSession fromEnvironment = [] {
    const EnvironmentVariable language("LANGUAGE", nullptr);
    const EnvironmentVariable locale("LC_ALL", "en_GB.UTF-8");
    return CourseSession();
  }();
  fromEnvironment.Open(Lesson("第1课.flv.frmv"));
  EXPECT_EQ(fromEnvironment.LoadSubtitles().json, "{\"tracks\":[\"English\",\"默认\"]}");
}

TEST_F(CourseSessionTest, AFileTheListingDoesNotTakePlaysAlone) {
  std::ofstream(m_dir / "course" / "film.avi") << "x";
  CourseSession session;
  // film.avi is not a kind of file the listing takes, so the session holds just that file as a
  // list of one.
  session.Open(Lesson("film.avi"));
  EXPECT_EQ(session.Size(), 1u);
  EXPECT_EQ(session.CurrentPath(), Lesson("film.avi"));
}

TEST_F(CourseSessionTest, AFolderStartsAtItsFirstFileNotWatched) {
  ResumeStore store(m_dir / "resume");
  const fs::path course = m_dir / "course";
  EXPECT_EQ(CourseSession::FirstToPlay(course, store), Lesson("第1课.flv.frmv"));
  // With 第1课 at 590 of 600 seconds and 第2课 at 100, play starts at 第2课, so 590 of 600 already
  // counts as watched.
  Remember(store, Lesson("第1课.flv.frmv"), 590, 600);
  Remember(store, Lesson("第2课.flv.frmv"), 100, 600);
  EXPECT_EQ(CourseSession::FirstToPlay(course, store), Lesson("第2课.flv.frmv"));
  Remember(store, Lesson("第2课.flv.frmv"), 600, 600);
  Remember(store, Lesson("第10课.flv.frmv"), 600, 600);
  // All watched: the course starts over.
  EXPECT_EQ(CourseSession::FirstToPlay(course, store), Lesson("第1课.flv.frmv"));
  // A folder that does not exist yields an empty string rather than a path.
  EXPECT_EQ(CourseSession::FirstToPlay(m_dir / "missing", store), "");
}

TEST_F(CourseSessionTest, ACourseFileIsTheListInItsOwnOrderUntilAFileOutsideItOpens) {
  // The course file's order and subtitles, not the folder's: 第2课 first, and 第1课 offers
  // only the subtitle the course file names.
  std::ofstream(m_dir / "course" / "course.txt")
      << "clip-course 1\nlesson %E7%AC%AC2%E8%AF%BE.flv.frmv\n"
         "lesson %E7%AC%AC1%E8%AF%BE.flv.frmv\nsubtitle %E7%AC%AC1%E8%AF%BE.srt\n";
  ResumeStore store(m_dir / "resume");
  // 第2课 comes first in the course file and is watched, so the first lesson to play is 第1课, the
  // course's second entry.
  Remember(store, Lesson("第2课.flv.frmv"), 600, 600);
  CourseSession session("zh-CN");
  std::string error;
  ASSERT_TRUE(session.OpenCourse((m_dir / "course" / "course.txt").string(), &error)) << error;
  EXPECT_EQ(session.Size(), 2u);
  const std::string first = session.FirstToPlayInCourse(store);
  EXPECT_EQ(first, Lesson("第1课.flv.frmv"));

  // Played, as the dialog plays it: the lesson keeps the course as the list.
  session.Open(first);
  // Index 1 follows the course file's order, where 第1课 is second, not the folder's order.
  EXPECT_EQ(session.CurrentIndex(), 1u);
  EXPECT_EQ(session.PathAt(0), Lesson("第2课.flv.frmv"));
  EXPECT_EQ(session.TrackPaths(), std::vector<std::string>{Lesson("第1课.srt")});
  const std::string json = session.PlaylistJson(store);
  EXPECT_NE(json.find("{\"current\":1,\"files\":[{\"name\":\"第2课.flv.frmv\""), std::string::npos)
      << json;
  EXPECT_NE(json.find("\"state\":\"watched\""), std::string::npos) << json;

  // A file that is not one of its lessons lists its own folder again.
  session.Open(Lesson("第10课.flv.frmv"));
  EXPECT_EQ(session.Size(), 3u);
  EXPECT_EQ(session.CurrentIndex(), 2u);
}

TEST_F(CourseSessionTest, AnUnsoundCourseFileIsRefusedAndTheListStays) {
  CourseSession session("zh-CN");
  // The folder listing is set up first, so each refused course file can be shown to leave it, and
  // the current file, unchanged.
  session.Open(Lesson("第2课.flv.frmv"));
  const struct {
    std::string text, says;
  } cases[] = {
      {"clip-course 1\nlesson ../../etc/passwd\n", "outside"},
      {"<html>not found</html>", "not a course file"},
      {"clip-course 1\n", "no lessons"},
  };
  for (const auto& c : cases) {
    std::ofstream(m_dir / "course" / "course.txt") << c.text;
    std::string error;
    EXPECT_FALSE(session.OpenCourse((m_dir / "course" / "course.txt").string(), &error));
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(session.Size(), 3u);
    EXPECT_EQ(session.CurrentPath(), Lesson("第2课.flv.frmv"));
  }
  std::string error;
  // A course file that cannot be opened is refused too, with some error text.
  EXPECT_FALSE(session.OpenCourse((m_dir / "missing" / "course.txt").string(), &error));
  EXPECT_FALSE(error.empty());
}

TEST_F(CourseSessionTest, RecentFilesLeaveOutMissingOnesAndResolveByIndex) {
  fs::create_directories(m_dir / "线性代数");
  const std::string other = (m_dir / "线性代数" / "第3讲.mp4").string();
  std::ofstream(other) << "x";
  ResumeStore store(m_dir / "resume");
  Remember(store, Lesson("第1课.flv.frmv"), 300, 600);
  Remember(store, other, 25, 100);
  // A remembered file that no longer exists does not appear in the recent list at all.
  Remember(store, (m_dir / "gone" / "x.flv").string(), 10, 100);
  // 第2课 is remembered after 第1课, so the course's one entry shows 第2课 as watched. The other
  // folder's 25 of 100 seconds gives share 0.250.
  Remember(store, Lesson("第2课.flv.frmv"), 600, 600);
  CourseSession session;
  // One entry for each course, at the lesson played last in it.
  EXPECT_EQ(
      session.ChooseRecent(store),
      "[{\"name\":\"第2课.flv.frmv\",\"folder\":\"course\",\"state\":\"watched\",\"share\":1.000},"
      "{\"name\":\"第3讲.mp4\",\"folder\":\"线性代数\",\"state\":\"started\",\"share\":0.250}]");
  // Indexes count entries of the list just rendered, so index 1 is the second course's lesson and
  // index 2 is past the end.
  EXPECT_EQ(session.RecentAt(1), other);
  EXPECT_FALSE(session.RecentAt(2));
}

// A subtitle sealed without a password, like the media, is decoded and labelled by its zh part. An
// empty language is passed so no environment language decides the order.
TEST(CourseSessionSealed, ASubtitleFileSealedLikeTheMediaIsDecoded) {
  media::media_test_files files;
  const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n密封\n";
  files.write_plain("第1课.flv", {});
  files.write_protected("第1课.zh.srt.frmv", std::vector<std::uint8_t>(srt.begin(), srt.end()));
  CourseSession session("");
  session.Open(files.path_of("第1课.flv"));
  const CourseSession::Subtitles subtitles = session.LoadSubtitles();
  EXPECT_EQ(subtitles.json, "{\"tracks\":[\"中文\"]}");
  ASSERT_EQ(subtitles.texts.size(), 1u);
  EXPECT_EQ(*subtitles.texts[0], "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n密封\n");
}

TEST(CourseSessionSealed, PasswordSealedSubtitlesAreReadOnlyWithTheirOwnKey) {
  media::media_test_files files;
  const auto cue = [](const std::string& text) {
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n";
    return std::vector<std::uint8_t>(srt.begin(), srt.end());
  };
  // Lesson and subtitles are sealed with the password "course". Only 第1课.srt.frmv, with its own
  // key, and the password-free 第1课.zh.srt.frmv should survive: en gets no key, de gets the
  // lesson's key instead of its own, and fr is damaged.
  const std::string lesson = files.write_sealed("第1课.flv.frmv", {}, "course");
  files.write_sealed("第1课.srt.frmv", cue("密码"), "course");
  files.write_protected("第1课.zh.srt.frmv", cue("旧式"));
  files.write_sealed("第1课.en.srt.frmv", cue("cancelled"), "other");
  files.write_sealed("第1课.de.srt.frmv", cue("wrong key"), "course");
  auto damaged = media::media_test_files::read_file(
      files.write_sealed("damaged.srt", cue("damaged"), "course"));
  // Flipping one bit of the last byte damages the sealed body. The file is written as is under a
  // .frmv name, so it still reaches the key source.
  damaged.back() ^= 1;
  files.write_plain("第1课.fr.srt.frmv", damaged);

  // Keys by password, as the player's unlocker gives them; "de" is handed the lesson's key.
  const auto unlock = [](const std::string& path, const std::string& password) {
    // Opens the file and unlocks its key with the password; any failure along the way yields a
    // null key, as a refused unlock would.
    container::BinaryFile file;
    auto key = std::make_shared<container::SealedKey>();
    if (file.Open(path, false) != container::kStatusOk ||
        container::SealedKey::Unlock(file, container::SecretBytes(password), key.get()) !=
            container::SealedResult::kOk) {
      return std::shared_ptr<const container::SealedKey>();
    }
    return std::shared_ptr<const container::SealedKey>(std::move(key));
  };
  std::vector<std::string> asked;
  const SubtitleLoader::KeySource keys = [&](const std::string& path) {
    asked.push_back(fs::path(path).filename().string());
    // The viewer cancels for this file: no key, so the track is left out.
    if (asked.back() == "第1课.en.srt.frmv") return std::shared_ptr<const container::SealedKey>();
    return unlock(asked.back() == "第1课.de.srt.frmv" ? lesson : path, "course");
  };

  CourseSession session("");
  session.Open(lesson);
  const CourseSession::Subtitles subtitles = session.LoadSubtitles(keys);
  EXPECT_EQ(subtitles.json, "{\"tracks\":[\"默认\",\"中文\"]}");
  ASSERT_EQ(subtitles.texts.size(), 2u);
  EXPECT_EQ(*subtitles.texts[0], "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n密码\n");
  EXPECT_EQ(*subtitles.texts[1], "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n旧式\n");
  // Only the files that need a password ask for a key; without a key source they are left out.
  std::sort(asked.begin(), asked.end());
  EXPECT_EQ(asked, (std::vector<std::string>{"第1课.de.srt.frmv", "第1课.en.srt.frmv",
                                             "第1课.fr.srt.frmv", "第1课.srt.frmv"}));
  // Without a key source, the password-sealed subtitles are dropped and only the password-free one
  // stays.
  EXPECT_EQ(session.LoadSubtitles().json, "{\"tracks\":[\"中文\"]}");
}

// A minimal FLV whose metadata says it lasts seconds: header, then one onMetaData tag.
std::vector<std::uint8_t> FlvLasting(double seconds) {
  // The payload is the onMetaData name, then a property named duration holding the given seconds.
  std::vector<std::uint8_t> payload = {0x02, 0x00, 0x0A};
  for (char c : std::string("onMetaData")) payload.push_back(static_cast<std::uint8_t>(c));
  payload.insert(payload.end(), {0x08, 0, 0, 0, 1, 0x00, 0x08});
  for (char c : std::string("duration")) payload.push_back(static_cast<std::uint8_t>(c));
  payload.push_back(0x00);
  std::uint64_t bits = 0;
  // The double's bit pattern is copied into an integer so it can be written byte by byte.
  std::memcpy(&bits, &seconds, sizeof bits);
  // Most significant byte first, so the double is stored big-endian whatever the host's byte
  // order.
  for (int shift = 56; shift >= 0; shift -= 8) payload.push_back((bits >> shift) & 0xFF);
  payload.insert(payload.end(), {0x00, 0x00, 0x09});
  std::vector<std::uint8_t> flv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  const std::size_t size = payload.size();
  // The tag header carries the payload size as three bytes, most significant first, so the payload
  // must stay under 16 MiB.
  flv.insert(flv.end(),
             {18, static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
              static_cast<std::uint8_t>(size), 0, 0, 0, 0, 0, 0, 0});
  flv.insert(flv.end(), payload.begin(), payload.end());
  // The tag is followed by its whole size, the payload plus the 11 header bytes.
  const std::size_t tag = size + 11;
  flv.insert(flv.end(), {0, static_cast<std::uint8_t>(tag >> 16),
                         static_cast<std::uint8_t>(tag >> 8), static_cast<std::uint8_t>(tag)});
  return flv;
}

TEST(CourseSessionLengths, TheListShowsTheLengthOfLessonsNotYetPlayedFromTheirHeaders) {
  media::media_test_files files;
  // Played 11 s with no duration in the store, so the 45 s read from the header gives share 11 /
  // 45 = 0.244.
  files.write_protected("第1课.flv.frmv", FlvLasting(45));
  // The header says 3723.5 s, but the store's 3700 is what is shown.
  files.write_plain("第2课.flv", FlvLasting(3723.5));
  // Sealed with a password: without its key the header cannot be read, so the duration is null.
  files.write_sealed("第3课.flv.frmv", FlvLasting(60), "password");
  // Only an FLV file header with no metadata tag, so no length is found until the store learns one
  // of 12 s.
  files.write_plain("第4课.flv", {'F', 'L', 'V', 1, 5, 0, 0, 0, 9});
  ResumeStore store(files.path_of("resume"));
  // Played for 11 s before its length was reported: the share follows from the header.
  store.SetFile(std::string(64, 'a'), files.path_of("第1课.flv.frmv"));
  store.SetPosition(std::string(64, 'a'), 11);
  // A length the store knows is the one shown.
  store.SetFile(std::string(64, 'b'), files.path_of("第2课.flv"));
  store.SetDuration(std::string(64, 'b'), 3700);

  CourseSession session("");
  session.Open(files.path_of("第1课.flv.frmv"));
  EXPECT_EQ(
      session.PlaylistJson(store),
      "{\"current\":0,\"files\":["
      "{\"name\":\"第1课.flv.frmv\",\"duration\":45.000,\"state\":\"started\",\"share\":0.244},"
      "{\"name\":\"第2课.flv\",\"duration\":3700.000,\"state\":\"new\",\"share\":0.000},"
      "{\"name\":\"第3课.flv.frmv\",\"duration\":null,\"state\":\"new\",\"share\":0.000},"
      "{\"name\":\"第4课.flv\",\"duration\":null,\"state\":\"new\",\"share\":0.000}]}");
  store.SetFile(std::string(64, 'c'), files.path_of("第4课.flv"));
  store.SetDuration(std::string(64, 'c'), 12);
  EXPECT_NE(session.PlaylistJson(store).find("\"第4课.flv\",\"duration\":12.000"),
            std::string::npos);
}

// IndexMessage takes the text, its prefix and the list's size, and yields an index only for the
// exact prefix followed by plain decimal digits below that size. For a size of 5, play:4 is
// accepted, while play:5, a sign, a space, a leading zero, trailing characters, a value too large
// to hold or a differently cased prefix all yield nothing.
TEST(CourseSessionMessages, IndexMessagesAreCheckedAsUntrustedText) {
  struct Case {
    const char* text;
    std::optional<std::size_t> index;
  };
  const Case cases[] = {
      {"play:0", 0},
      {"play:4", 4},
      {"play:5", std::nullopt},
      {"play:", std::nullopt},
      {"play:-1", std::nullopt},
      {"play:+1", std::nullopt},
      {"play: 1", std::nullopt},
      {"play:01", std::nullopt},
      {"play:1x", std::nullopt},
      {"play:99999999999999999999", std::nullopt},
      {"resume:1", std::nullopt},
      {"PLAY:1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CourseSession::IndexMessage(c.text, "play:", 5), c.index) << c.text;
  }
}

}  // namespace
}  // namespace clip::shell
