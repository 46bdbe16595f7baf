/*
 * Tests CourseSealing, which carries out a CoursePlan file by file under one password, writes a
 * course.txt index into the output folder and sums up the outcomes as text. A sealing is created
 * from the plan, started with Begin, then driven by repeated Advance calls, as the window's timer
 * does, until Advance returns false; Cancel can stop it between calls. Opened checks a sealed copy
 * by unlocking it with the password and decrypting it back, NamesIn shows exactly which files were
 * left in a folder, and TimeLeft is checked against the clock time given to Begin.
 */
#include "encrypter/CourseSealing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "container/BinaryFile.h"
#include "container/SealedKey.h"
#include "container/SecretBytes.h"
#include "encrypter/SealedFileDecrypter.h"
#include "encrypter/tests/TestFiles.h"

namespace clip::encrypt {

namespace {

namespace fs = std::filesystem;
using clip::container::SealedKey;
using clip::container::SealedResult;
using clip::container::SecretBytes;
using test_files::Bytes;
using test_files::RandomBytes;
using test_files::ReadFile;
using test_files::WriteFile;

// What the sealed file at path opens to with password; empty when it does not open.
Bytes Opened(const std::string& path, const std::string& password) {
  container::BinaryFile file;
  SealedKey key;
  // A wrong password and a file that does not open both give the empty result, just as a failed
  // decryption does.
  if (file.Open(path, false) != container::kStatusOk ||
      SealedKey::Unlock(file, SecretBytes(password), &key) != SealedResult::kOk) {
    return {};
  }
  const std::string plain = path + ".plain";
  // The plain copy is written beside the sealed file and removed after it has been read.
  if (SealedFileDecrypter().DecryptFile(path, plain, key) != SealedResult::kOk) return {};
  Bytes bytes = ReadFile(plain);
  fs::remove(plain);
  return bytes;
}

// Advances sealing as the window's timer does until every file has its outcome, or
// until stop_when says to stop.
template <typename StopWhen>
void RunUntil(CourseSealing& sealing, StopWhen stop_when) {
  // A sealing that stalls fails the test after two minutes instead of hanging it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!stop_when() && sealing.Advance()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted, as directory_iterator gives no set order.
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CourseSealingTest, SealsEveryFileOfThePlanUnderOnePasswordAndSumsUp) {
  test_files::TempDir dir;
  const fs::path course = dir / "course";
  const fs::path output = dir / "course 加密版";
  fs::create_directories(course);
  // Three times 65536 plus 5 bytes, so the lesson does not end on a 65536-byte boundary.
  const Bytes lesson1 = RandomBytes(3 * 65536 + 5, 1);
  const Bytes lesson2 = RandomBytes(1000, 2);
  const Bytes subtitle = {'1', '\n'};
  WriteFile(course / "第1课.mp4", lesson1);
  WriteFile(course / "第2课.flv", lesson2);
  WriteFile(course / "第2课.srt", subtitle);
  // Named as a sealed copy, this file is skipped as already sealed; A.flv and a.flv have copies
  // whose names differ only in case, so both fail as a clash.
  WriteFile(course / "第3课.flv.frmv", RandomBytes(10, 3));
  WriteFile(course / "A.flv", {1});
  WriteFile(course / "a.flv", {2});
  fs::create_directories(output);
  // Sealed before: newer than its source, so it stays as it is.
  WriteFile(output / "第2课.srt.frmv", {'o', 'l', 'd'});
  // Set apart: the file system's clock may give two writes in a row the same time.
  fs::last_write_time(output / "第2课.srt.frmv",
                      fs::last_write_time(course / "第2课.srt") + std::chrono::seconds(1));

  CourseSealing sealing(course, output, CoursePlan::Read(course, output, false),
                        SecretBytes("course pw"));
  ASSERT_TRUE(sealing.Begin(std::chrono::steady_clock::now()));
  RunUntil(sealing, [] { return false; });

  EXPECT_FALSE(sealing.Current());
  EXPECT_EQ(sealing.TotalPercent(), 100);
  EXPECT_EQ(Opened(output / "第1课.mp4.frmv", "course pw"), lesson1);
  EXPECT_EQ(Opened(output / "第2课.flv.frmv", "course pw"), lesson2);
  // The copy that was newer than its source is left untouched.
  EXPECT_EQ(ReadFile(output / "第2课.srt.frmv"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(NamesIn(output), (std::vector<std::string>{"course.txt", "第1课.mp4.frmv",
                                                       "第2课.flv.frmv", "第2课.srt.frmv"}));
  // The course file lists the sealed lessons, the one sealed before with them.
  const Bytes course_file = ReadFile(output / "course.txt");
  // A header line, then one line per lesson and per subtitle; names are written with each UTF-8
  // byte percent-encoded.
  EXPECT_EQ(std::string(course_file.begin(), course_file.end()),
            "clip-course 1\n"
            "lesson %E7%AC%AC1%E8%AF%BE.mp4.frmv\n"
            "lesson %E7%AC%AC2%E8%AF%BE.flv.frmv\n"
            "subtitle %E7%AC%AC2%E8%AF%BE.srt.frmv\n");
  // Sealed 2 (the two lessons), skipped 2 (the up-to-date subtitle and the .frmv file), failed 2,
  // with each clash listed on its own line.
  EXPECT_EQ(sealing.Summary(),
            "已加密 2 个文件；跳过 2 个（已是最新 1 个，本身已加密 1 个）；失败 2 个：\n"
            "A.flv：与另一文件的加密文件同名（不分大小写），或输出文件夹中有同名文件夹\n"
            "a.flv：与另一文件的加密文件同名（不分大小写），或输出文件夹中有同名文件夹");
}

TEST(CourseSealingTest, CancelLeavesOnlyWholeFilesAndTellsWhatWasNotSealed) {
  test_files::TempDir dir;
  const fs::path course = dir / "course";
  const fs::path output = dir / "out";
  fs::create_directories(course);
  const Bytes lesson1 = RandomBytes(5000, 4);
  WriteFile(course / "1.flv", lesson1);
  // Sparse and far larger than can be sealed before the cancel.
  WriteFile(course / "2.flv", {});
  // One GiB, far more than can be sealed before the test cancels.
  fs::resize_file(course / "2.flv", 1ull << 30);
  WriteFile(course / "3.flv", {3});

  CourseSealing sealing(course, output, CoursePlan::Read(course, output, false), SecretBytes("pw"));
  ASSERT_TRUE(sealing.Begin(std::chrono::steady_clock::now()));
  // Stops once the second file (index 1) is more than 5% done.
  RunUntil(sealing, [&] { return sealing.Current() == 1u && sealing.FilePercent() > 5; });
  ASSERT_EQ(sealing.Current(), 1u);
  sealing.Cancel();

  EXPECT_FALSE(sealing.Current());
  EXPECT_FALSE(sealing.Advance());
  // No partial copy of 2.flv remains, and 3.flv was never started.
  EXPECT_EQ(NamesIn(output), std::vector<std::string>{"1.flv.frmv"});
  EXPECT_EQ(Opened(output / "1.flv.frmv", "pw"), lesson1);
  EXPECT_EQ(sealing.Outcomes()[1].status, EncryptStatus::kCancelled);
  // The file that was never started counts as cancelled too, not as failed.
  EXPECT_EQ(sealing.Outcomes()[2].status, EncryptStatus::kCancelled);
  EXPECT_EQ(sealing.Summary(),
            "已加密 1 个文件；跳过 0 个（已是最新 0 个，本身已加密 0 个）；已取消，未加密 2 个；"
            "失败 0 个。");
}

TEST(CourseSealingTest, TimeLeftFollowsThePaceOnceItIsKnown) {
  test_files::TempDir dir;
  fs::create_directories(dir / "course");
  WriteFile(dir / "course/1.flv", RandomBytes(1000, 5));
  CourseSealing sealing(dir / "course", dir / "out",
                        CoursePlan::Read(dir / "course", dir / "out", false), SecretBytes("pw"));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(sealing.Begin(start));
  RunUntil(sealing, [] { return false; });
  // After the last file, no time is left.
  EXPECT_EQ(sealing.TimeLeft(start + std::chrono::seconds(30)), std::chrono::seconds(0));
  // At the very start no pace is known yet, so there is no estimate.
  EXPECT_FALSE(sealing.TimeLeft(start));
}

}  // namespace

}  // namespace clip::encrypt
