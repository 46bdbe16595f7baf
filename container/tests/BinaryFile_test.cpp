/*
 * Exercises BinaryFile on real files in a temporary directory that SetUp makes fresh for each test
 * and TearDown removes. The tests cover positioned reads and kCurrentPosition continuation, seeks
 * and rewinds, and truncating writes that leave holes. They also cover failures reported as errno
 * values folded by StatusFromErrno, descriptor release on reopen, and short writes on /dev/full
 * and under RLIMIT_FSIZE. Further cases are reads that span a FIFO's short reads and opening a
 * FIFO with no writer. MakeFile and ContentOf use standard streams, so the expected bytes never
 * pass through BinaryFile.
 */
#include "container/BinaryFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace clip::container {

namespace {

namespace fs = std::filesystem;

class BinaryFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so each test gets its own empty directory.
    std::string pattern = (fs::temp_directory_path() / "binfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string PathOf(const char* name) const { return (dir_ / name).string(); }
  std::string MakeFile(const char* name, const std::string& content) const {
    // The stream is a temporary that is closed at the end of this statement, so the content is on
    // disk before the path is returned.
    std::ofstream(PathOf(name), std::ios::binary) << content;
    return PathOf(name);
  }
  std::string ContentOf(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    // Through a string stream: GCC's optimiser takes the stream buffer behind an
    // istreambuf_iterator for one that may be null (-Wnull-dereference).
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }

  fs::path dir_;
};

TEST_F(BinaryFileTest, ReadsAtOffsetsAndStopsAtTheEnd) {
  BinaryFile file;
  ASSERT_EQ(file.Open(MakeFile("a", "0123456789"), false), kStatusOk);
  EXPECT_EQ(file.Size(), 10u);
  char buffer[16] = {};
  std::uint32_t got = 99;
  EXPECT_EQ(file.ReadAt(buffer, 4, &got, 3), kStatusOk);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "3456");
  // kCurrentPosition continues where the last read ended.
  EXPECT_EQ(file.ReadAt(buffer, 16, &got, BinaryFile::kCurrentPosition), kStatusOk);
  EXPECT_EQ(std::string(buffer, got), "789");
  // A read wholly past the end is not an error: it succeeds with nothing read.
  EXPECT_EQ(file.ReadAt(buffer, 16, &got, 1000), kStatusOk);
  EXPECT_EQ(got, 0u);
}

TEST_F(BinaryFileTest, BadReadArgumentsLeaveThePositionAlone) {
  BinaryFile file;
  ASSERT_EQ(file.Open(MakeFile("a", "0123456789"), false), kStatusOk);
  ASSERT_TRUE(file.SeekTo(6, nullptr));
  char buffer[4] = {};
  // A null buffer or a zero count fails before the position moves, so the next read still starts
  // at 6.
  EXPECT_EQ(file.ReadAt(nullptr, 4, nullptr, 0), kStatusInvalidArgument);
  EXPECT_EQ(file.ReadAt(buffer, 0, nullptr, 0), kStatusInvalidArgument);
  EXPECT_EQ(file.ReadAt(buffer, 2, nullptr, BinaryFile::kCurrentPosition), kStatusOk);
  EXPECT_EQ(std::string(buffer, 2), "67");
}

TEST_F(BinaryFileTest, SeekAndRewindMoveTheReadPosition) {
  BinaryFile file;
  ASSERT_EQ(file.Open(MakeFile("a", "abcdef"), false), kStatusOk);
  std::uint64_t position = 0;
  ASSERT_TRUE(file.SeekTo(4, &position));
  EXPECT_EQ(position, 4u);
  char c = 0;
  ASSERT_EQ(file.ReadAt(&c, 1, nullptr, BinaryFile::kCurrentPosition), kStatusOk);
  EXPECT_EQ(c, 'e');
  ASSERT_TRUE(file.Rewind());
  ASSERT_EQ(file.ReadAt(&c, 1, nullptr, BinaryFile::kCurrentPosition), kStatusOk);
  EXPECT_EQ(c, 'a');
  // 2^63 does not fit a signed 64-bit file offset, so the seek must fail and a read there must
  // report EINVAL.
  EXPECT_FALSE(file.SeekTo(1ull << 63, &position));
  EXPECT_EQ(file.ReadAt(&c, 1, nullptr, 1ull << 63), StatusFromErrno(EINVAL));
}

TEST_F(BinaryFileTest, WritingTruncatesAppendsAndKeepsTheOpeningSize) {
  const std::string path = MakeFile("w", "old content that must go");
  BinaryFile file;
  ASSERT_EQ(file.Open(path, true), kStatusOk);
  // Opening for writing truncates the file. Size reports the size at opening, which stays 0 below
  // even after 12 bytes are written.
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_EQ(ContentOf(path), "");

  std::uint32_t put = 0;
  ASSERT_EQ(file.WriteAt("hello", 5, &put, 0), kStatusOk);
  EXPECT_EQ(put, 5u);
  ASSERT_EQ(file.WriteAt("J", 1, nullptr, 0), kStatusOk);  // now positioned at 1
  ASSERT_EQ(file.WriteAt("!!", 2, nullptr, BinaryFile::kCurrentPosition), kStatusOk);
  ASSERT_EQ(file.WriteAt("xy", 2, nullptr, 10), kStatusOk);  // leaves a hole of zeros
  EXPECT_EQ(file.Size(), 0u);
  file.Close();
  // Expected bytes: J over h gives Jello, !! sits at 5 and 6, zeros fill 7 to 9, and xy sits at 10
  // and 11, 12 bytes in all.
  EXPECT_EQ(ContentOf(path), std::string("Jello!!\0\0\0xy", 12));
}

TEST_F(BinaryFileTest, OpenFailuresAndClose) {
  BinaryFile file;
  EXPECT_EQ(file.Open(PathOf("missing"), false), StatusFromErrno(ENOENT));
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Open(PathOf("no/such/dir/file"), true), StatusFromErrno(ENOENT));
  EXPECT_EQ(file.Open(dir_.string(), false), StatusFromErrno(EISDIR));
  EXPECT_EQ(file.Close(), kStatusOk);
  EXPECT_EQ(file.Close(), kStatusOk);
  EXPECT_EQ(file.Size(), 0u);

  char c = 0;
  EXPECT_EQ(file.ReadAt(&c, 1, nullptr, 0), StatusFromErrno(EBADF));
  EXPECT_EQ(file.WriteAt(&c, 1, nullptr, 0), StatusFromErrno(EBADF));
  EXPECT_FALSE(file.Rewind());
}

TEST_F(BinaryFileTest, ReopeningReleasesThePreviousFile) {
  const auto open_descriptors = [] {
    // The directory iterator holds a descriptor of its own while counting, the same in both
    // counts, so the counts differ only by files left open.
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::string a = MakeFile("a", "a");
  const std::string b = MakeFile("b", "bb");
  BinaryFile file;
  const auto before = open_descriptors();
  ASSERT_EQ(file.Open(a, false), kStatusOk);
  ASSERT_EQ(file.Open(b, false), kStatusOk);
  EXPECT_EQ(file.Size(), 2u);
  // Only one more than before, because opening b closed a's descriptor.
  EXPECT_EQ(open_descriptors(), before + 1);
}

TEST_F(BinaryFileTest, ShortWritesAreFailures) {
  // A full device accepts the open and refuses every byte.
  BinaryFile full;
  ASSERT_EQ(full.Open("/dev/full", true), kStatusOk);
  std::uint32_t put = 99;
  EXPECT_EQ(full.WriteAt("data", 4, &put, BinaryFile::kCurrentPosition), StatusFromErrno(ENOSPC));
  EXPECT_EQ(put, 0u);

  // A file size limit stores part of the buffer, then names the reason.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // With SIGXFSZ ignored, going past the limit makes the write fail with EFBIG instead of ending
  // the process.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = saved;
  limited.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  BinaryFile file;
  Status status = kStatusOk;
  if (file.Open(PathOf("limited"), true) == kStatusOk) {
    const std::vector<char> data(10000, 'x');
    status = file.WriteAt(data.data(), 10000, &put, 0);
  }
  // The limit and the handler are restored before any expectation, so a failure cannot leave them
  // changed for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(status, StatusFromErrno(EFBIG));
  // The partial count is still reported: 4096 of the 10000 bytes were stored.
  EXPECT_EQ(put, 4096u);
}

TEST_F(BinaryFileTest, ReadingCarriesOnAfterShortReads) {
  // A pipe hands over what has been written so far; the read must wait for the rest.
  const std::string path = PathOf("pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  BinaryFile file;
  ASSERT_EQ(file.Open(path, false), kStatusOk);
  // The read end is already open, so opening the write end of the FIFO returns at once.
  const int write_end = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(write_end, 0);
  std::thread writer([write_end] {
    EXPECT_EQ(::write(write_end, "abc", 3), 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(::write(write_end, "defg", 4), 4);
    ::close(write_end);
  });
  char buffer[16] = {};
  std::uint32_t got = 0;
  // The first read sees only abc. ReadAt must keep reading until the writer closes, when end of
  // file brings the total to 7.
  const Status read = file.ReadAt(buffer, 16, &got, BinaryFile::kCurrentPosition);
  writer.join();
  EXPECT_EQ(read, kStatusOk);
  EXPECT_EQ(std::string(buffer, got), "abcdefg");
}

TEST_F(BinaryFileTest, OpeningAPipeWithoutAWriterDoesNotWait) {
  // A user may name a pipe nobody writes to; opening it must not hang the caller.
  const std::string path = PathOf("idle-pipe");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  BinaryFile file;
  // The open runs on another thread, so a blocking open turns into a timeout rather than a hung
  // test.
  auto opening = std::async(std::launch::async, [&] { return file.Open(path, false); });
  if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Give the blocked open its writer so the test can end, then fail.
    const int unblock = ::open(path.c_str(), O_WRONLY);
    opening.wait();
    ::close(unblock);
    FAIL() << "opening a pipe without a writer blocked";
  }
  EXPECT_EQ(opening.get(), kStatusOk);
  EXPECT_EQ(file.Size(), 0u);
}

TEST(Status, FoldsSystemErrors) {
  EXPECT_EQ(StatusFromErrno(ENOENT), 0x80070002u);
  // Only the low 16 bits of the error are kept: 0x12345 & 0xFFFF = 0x2345.
  EXPECT_EQ(StatusFromErrno(0x12345), 0x80072345u);
}

}  // namespace

}  // namespace clip::container
