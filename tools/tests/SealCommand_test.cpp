/*
 * Tests SealCommand, which seals each media file named or found in folders into a protected
 * ".frmv" copy and reports one line per file ending in a status number. The fixture builds a fresh
 * command from its streams, its progress and force flags and its output folder, then runs it over
 * a list of paths. Sealed copies are checked by decrypting them with FileDecrypter. The tests
 * expect Run to return 1 when a file fails or the batch is interrupted, and 0 when every file is
 * sealed or skipped. The statuses seen are 0 for sealed, 1 for an unopenable source, 2 for an
 * uncreatable target, 6 for already protected, 8 for cancelled and 9 for a newer target.
 */
#include "tools/SealCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "encrypter/FileDecrypter.h"
#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::encrypt::FileDecrypter;
using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The default callback sleeps for the whole wait so a polling loop does not spin, and never
// interrupts.
bool NeverInterrupted(std::chrono::milliseconds wait) {
  std::this_thread::sleep_for(wait);
  return false;
}

// Splits the report into lines without their newlines so each file's line is compared on its own.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The media a protected file decrypts to, through the encrypter's own decrypt command.
Bytes Opened(const media_test_files& files, const std::string& sealed) {
  // The decrypted copy goes beside the sealed file under a ".check" name and is read back from
  // there.
  const std::string plain = sealed + ".check";
  EXPECT_TRUE(FileDecrypter().DecryptFile(sealed, plain)) << sealed;
  return files.read_file(plain);
}

class SealCommandTest : public ::testing::Test {
 protected:
  // Each call builds a new command from the fixture's current settings, so a test changes
  // show_progress_, force_ or output_folder_ before the next call.
  int Seal(const std::vector<std::string>& paths, bool recursive = false,
           InterruptWait interrupted = NeverInterrupted) {
    out_.str("");
    err_.str("");
    SealCommand command(out_, err_, show_progress_, std::move(interrupted));
    command.SetOutputFolder(output_folder_);
    command.SetForce(force_);
    return command.Run(paths, recursive);
  }
  std::string P(const std::string& name) const { return files_.path_of(name); }

  media_test_files files_;
  std::ostringstream out_;
  std::ostringstream err_;
  bool show_progress_ = false;
  bool force_ = false;
  std::string output_folder_;
};

TEST_F(SealCommandTest, SealsEveryFileAndFailsTheBatchForTheOneThatCannotBeRead) {
  fs::create_directories(P("clips"));
  const Bytes a = media_test_files::random_bytes(6'000'000, 1);  // two job chunks
  const Bytes b = media_test_files::random_bytes(500, 2);
  const Bytes c = media_test_files::random_bytes(0, 3);
  files_.write_plain("clips/a.flv", a);
  files_.write_plain("clips/b.mp4", b);
  files_.write_plain("lone.f4v", c);
  // A link to nothing still has a .flv name, so the folder yields it; it fails to open (status 1)
  // and fails the batch, while the files around it are still sealed.
  fs::create_symlink(P("clips/nowhere"), P("clips/broken.flv"));

  EXPECT_EQ(Seal({P("clips"), P("lone.f4v")}), 1);
  // A folder's files come in name order, then the next argument's.
  EXPECT_EQ(Lines(out_.str()),
            (std::vector<std::string>{
                P("clips/a.flv") + ": sealed into " + P("clips/a.flv.frmv") + " (status 0)",
                P("clips/b.mp4") + ": sealed into " + P("clips/b.mp4.frmv") + " (status 0)",
                P("clips/broken.flv") +
                    ": cannot open the source file: No such file or directory (status 1)",
                P("lone.f4v") + ": sealed into " + P("lone.f4v.frmv") + " (status 0)",
            }));
  EXPECT_EQ(Opened(files_, P("clips/a.flv.frmv")), a);
  EXPECT_EQ(Opened(files_, P("clips/b.mp4.frmv")), b);
  // An empty source gives an empty sealed file, so it is checked by size rather than through
  // Opened.
  EXPECT_EQ(fs::file_size(P("lone.f4v.frmv")), 0u);
  EXPECT_FALSE(fs::exists(P("clips/broken.flv.frmv")));

  // Without the broken link, the same run succeeds.
  EXPECT_EQ(Seal({P("clips/a.flv"), P("clips/b.mp4")}), 0);
}

TEST_F(SealCommandTest, ProtectedFilesOfAnySizeAreSkippedNotSealedTwice) {
  // The job alone would seal the small one again: it checks only sources over 96 bytes.
  const std::string small = files_.write_protected("small.flv", {'F', 'L', 'V', 1});
  const std::string large =
      files_.write_protected("large.flv", media_test_files::random_bytes(5000, 4));
  const Bytes small_before = files_.read_file(small);

  // Skipped, not failed: a course sealed again holds its sealed files too.
  EXPECT_EQ(Seal({small, large}), 0);
  EXPECT_EQ(Lines(out_.str()),
            (std::vector<std::string>{small + ": already protected, skipped (status 6)",
                                      large + ": already protected, skipped (status 6)"}));
  // Nothing is written for skipped files, and the small one is left as it was.
  EXPECT_FALSE(fs::exists(small + ".frmv"));
  EXPECT_FALSE(fs::exists(large + ".frmv"));
  EXPECT_EQ(files_.read_file(small), small_before);
}

TEST_F(SealCommandTest, InterruptCancelsTheRunningJobRemovesItsTargetAndEndsTheBatch) {
  // A sparse source far larger than can be sealed before the interruption is seen.
  const std::string big = P("big.flv");
  { files_.write_plain("big.flv", {}); }
  // 1 << 30 bytes is 1 GiB, far more than can be sealed before the first interrupt check that sees
  // the temporary file.
  fs::resize_file(big, 1ull << 30);
  const std::string next = files_.write_plain("next.flv", {1, 2, 3});
  // The protected file is written under a temporary name beside the target.
  const auto being_written = [&] {
    std::error_code error;
    // rfind(prefix, 0) == 0 tests whether the name starts with the prefix; only a non-empty
    // temporary file counts, so the job has written a chunk.
    for (const auto& entry : fs::directory_iterator(P(""), error)) {
      if (entry.path().filename().string().rfind(".big.flv.frmv.", 0) == 0 &&
          entry.file_size(error) > 0) {
        return true;
      }
    }
    return false;
  };
  // Interrupts once the job has written its first chunk.
  const InterruptWait interrupt_when_writing = [&](std::chrono::milliseconds wait) {
    if (being_written()) return true;
    // Sleeps at most 5 ms per check so the interruption is seen soon after the first chunk lands.
    std::this_thread::sleep_for(std::min(wait, std::chrono::milliseconds(5)));
    return false;
  };

  // The big file is cancelled and the batch stops, so "next" is never reached: both count as
  // unsealed.
  EXPECT_EQ(Seal({big, next}, false, interrupt_when_writing), 1);
  EXPECT_EQ(Lines(out_.str()),
            (std::vector<std::string>{big + ": cancelled, nothing kept (status 8)"}));
  // Neither the cancelled file nor the one after it was sealed.
  EXPECT_NE(err_.str().find("interrupted, 2 files left unsealed"), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(big + ".frmv"));
  // The cancelled job's temporary file is removed too.
  EXPECT_FALSE(being_written());
  EXPECT_FALSE(fs::exists(next + ".frmv"));

  // A file sealed before the interruption is not counted.
  EXPECT_EQ(Seal({next, big}, false, interrupt_when_writing), 1);
  // Sealing next first leaves only big unsealed, so the message uses the singular "file".
  EXPECT_EQ(Lines(out_.str()),
            (std::vector<std::string>{next + ": sealed into " + next + ".frmv (status 0)",
                                      big + ": cancelled, nothing kept (status 8)"}));
  EXPECT_NE(err_.str().find("interrupted, 1 file left unsealed"), std::string::npos) << err_.str();
}

TEST_F(SealCommandTest, ProgressBarOnlyWhenAskedForAndErasedBeforeTheReportLine) {
  // Small enough that the job may end before it is first looked at: the bar shows all the same.
  const std::string path = files_.write_plain("a.flv", media_test_files::random_bytes(1000, 5));
  EXPECT_EQ(Seal({path}), 0);
  // With progress off, no carriage return appears, so no bar was drawn.
  EXPECT_EQ(out_.str().find('\r'), std::string::npos);

  show_progress_ = true;
  // Force is needed because the first run left a copy newer than its source, which would otherwise
  // be skipped with status 9.
  force_ = true;
  EXPECT_EQ(Seal({path}), 0);
  const std::string out = out_.str();
  const std::string line = path + ": sealed into " + path + ".frmv (status 0)\n";
  ASSERT_GE(out.size(), line.size());
  EXPECT_NE(out.find("%  "), std::string::npos);
  // The four bytes before the report line are the carriage return and erase sequence, so the bar
  // is wiped before the line is printed.
  EXPECT_EQ(out.substr(out.size() - line.size() - 4), "\r\x1b[K" + line);
}

TEST_F(SealCommandTest, NothingToSealIsNotAFailure) {
  fs::create_directories(P("empty"));
  EXPECT_EQ(Seal({P("empty")}), 0);
  EXPECT_EQ(out_.str(), "");
  // An empty folder prints no report lines and a warning on the error stream, and still returns 0.
  EXPECT_NE(err_.str().find("no .flv, .f4v or .mp4 files"), std::string::npos);
}

TEST_F(SealCommandTest,
       ACourseGoesToTheOutputFolderWithItsSubtitlesAndOnlyWhatChangedIsSealedAgain) {
  fs::create_directories(P("course/part 2"));
  const Bytes lesson10 = media_test_files::random_bytes(2000, 6);
  const Bytes subtitle = {'1', '\n', '0', '0', ':', '0', '0', ':', '0', '1'};
  // The expected order puts the lesson numbered 2 before 3 before 10, so names are ordered by
  // their numbers, not byte by byte.
  files_.write_plain("course/第10课.flv", lesson10);
  files_.write_plain("course/第2课.mp4", media_test_files::random_bytes(700, 7));
  files_.write_plain("course/第2课.zh.srt", subtitle);
  files_.write_plain("course/第10课.vtt", {'W', 'E', 'B', 'V', 'T', 'T'});
  files_.write_plain("course/notes.txt", {'n'});
  files_.write_plain("course/part 2/第1课.flv", {'F', 'L', 'V'});
  const std::string sealed_before = files_.write_protected("course/第3课.flv", {'F', 'L', 'V'});
  // Copies go under out/, keeping sub-folders, and nothing new is written in the course folder.
  output_folder_ = P("out");
  // Changed well before they are sealed: the file system's clock may give a file and a copy
  // made at once the same time.
  for (const auto& entry : fs::recursive_directory_iterator(P("course"))) {
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }

  const auto line = [&](const std::string& name, const std::string& outcome, int status) {
    return P("course/" + name) + ": " + outcome + " (status " + std::to_string(status) + ")";
  };
  const auto sealed = [&](const std::string& name) {
    return line(name, "sealed into " + P("out/" + name + ".frmv"), 0);
  };
  EXPECT_EQ(Seal({P("course")}, true), 0) << err_.str();
  // Each lesson is followed by the subtitles sharing its name stem (.zh.srt, .vtt); the protected
  // file is skipped with status 6, notes.txt is not taken, and the sub-folder comes last.
  EXPECT_EQ(Lines(out_.str()), (std::vector<std::string>{
                                   sealed("第2课.mp4"),
                                   sealed("第2课.zh.srt"),
                                   line("第3课.flv", "already protected, skipped", 6),
                                   sealed("第10课.flv"),
                                   sealed("第10课.vtt"),
                                   sealed("part 2/第1课.flv"),
                               }));
  EXPECT_EQ(Opened(files_, P("out/第10课.flv.frmv")), lesson10);
  EXPECT_EQ(Opened(files_, P("out/第2课.zh.srt.frmv")), subtitle);
  EXPECT_FALSE(fs::exists(P("out/第3课.flv.frmv")));
  EXPECT_FALSE(fs::exists(P("out/notes.txt.frmv")));
  EXPECT_FALSE(fs::exists(P("course/第10课.flv.frmv")));
  // The course file beside the copies lists them in order, each with its subtitles.
  std::ifstream course_file(P("out/course.txt"));
  const std::string course_text{std::istreambuf_iterator<char>(course_file), {}};
  // course.txt starts with a header line and then lists each lesson and its subtitles with
  // percent-encoded names; the skipped file and the sub-folder lesson are not listed, hence "lists
  // 2 lessons".
  EXPECT_EQ(course_text,
            "clip-course 1\n"
            "lesson %E7%AC%AC2%E8%AF%BE.mp4.frmv\n"
            "subtitle %E7%AC%AC2%E8%AF%BE.zh.srt.frmv\n"
            "lesson %E7%AC%AC10%E8%AF%BE.flv.frmv\n"
            "subtitle %E7%AC%AC10%E8%AF%BE.vtt.frmv\n");
  EXPECT_NE(err_.str().find("lists 2 lessons"), std::string::npos) << err_.str();

  // A lesson changed since: only it is sealed again, unless everything is asked for.
  fs::last_write_time(P("course/第2课.mp4"),
                      fs::last_write_time(P("out/第2课.mp4.frmv")) + std::chrono::seconds(1));
  // Without recursion only the course folder's own five files are reported; the mp4 is now a
  // second newer than its copy, so it alone is sealed again.
  EXPECT_EQ(Seal({P("course")}), 0);
  const std::vector<std::string> again = Lines(out_.str());
  ASSERT_EQ(again.size(), 5u) << out_.str();
  EXPECT_EQ(again[0], sealed("第2课.mp4"));
  // The subtitle's copy is newer than its source, so it is skipped with status 9, which does not
  // fail the run.
  EXPECT_EQ(again[1], line("第2课.zh.srt",
                           P("out/第2课.zh.srt.frmv") + " is newer than the source, skipped", 9));
  force_ = true;
  EXPECT_EQ(Seal({P("course")}), 0);
  EXPECT_EQ(Lines(out_.str())[1], sealed("第2课.zh.srt"));
  EXPECT_EQ(files_.read_file(sealed_before).size(), fs::file_size(sealed_before));
}

TEST_F(SealCommandTest, TargetInTheWayIsNamedAsTheReason) {
  const std::string path = files_.write_plain("a.flv", {1, 2, 3});
  // A folder at the target's name makes creating the copy fail with status 2, and the folder is
  // named in the reason.
  fs::create_directories(path + ".frmv");
  EXPECT_EQ(Seal({path}), 1);
  EXPECT_EQ(out_.str(), path + ": cannot create " + path +
                            ".frmv: a folder of that name is in the way (status 2)\n");
}

}  // namespace

}  // namespace clip::tool
