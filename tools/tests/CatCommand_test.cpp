/*
 * Checks cat against the media bytes it should write. It covers whole files and random ranges for
 * protected and plain copies of the same media, clamping at the end, refusal past it, failures
 * that name the file, and a quiet exit when the reader leaves. Each run writes through a real
 * descriptor into a file that the fixture then reads back.
 */
#include "tools/CatCommand.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"
#include "tools/MediaBlockPipeline.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

using Bytes = std::vector<std::uint8_t>;

class CatCommandTest : public ::testing::Test {
 protected:
  // Runs cat into a file and returns what it wrote.
  Bytes Cat(const std::string& path, std::uint64_t start = 0,
            std::optional<std::uint64_t> length = std::nullopt) {
    // Every call reuses one output path, and O_TRUNC empties what the previous call wrote, so each
    // result holds only this run's bytes.
    const std::string out_path = files_.path_of("out");
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    // Cleared on each call so a test's message check sees only the last run's errors.
    err_.str("");
    status_ = CatCommand(fd, err_).Run(path, start, length);
    ::close(fd);
    return media_test_files::read_file(out_path);
  }

  media_test_files files_;
  std::ostringstream err_;
  int status_ = -1;
};

// Mirrors the clamping cat is expected to do: both ends are cut at the data's size, so a start
// past the end gives an empty slice. For example, start 990 and length 1000000 on 1000 bytes
// yields bytes 990 to 999.
Bytes Slice(const Bytes& bytes, std::uint64_t start, std::uint64_t length) {
  const auto from = static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(start, bytes.size()));
  const auto to =
      static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(start + length, bytes.size()));
  return Bytes(bytes.begin() + from, bytes.begin() + to);
}

TEST_F(CatCommandTest, RandomRangesEqualTheMediaForProtectedAndPlainFiles) {
  // More than two blocks, so ranges cross block ends as well as the head's end at 96.
  const Bytes media =
      media_test_files::random_bytes(2 * MediaBlockPipeline::kBlockBytes + 12345, 8);
  const std::string sealed = files_.write_protected("film.frmv", media);
  const std::string plain = files_.write_plain("film.flv", media);

  for (const std::string& path : {sealed, plain}) {
    EXPECT_EQ(Cat(path), media);
    EXPECT_EQ(status_, 0);
    std::mt19937_64 random(5);
    // The fixed ranges sit on the edges: 90+20 crosses the 96-byte head, 95 plus a block and two
    // crosses a block end, and the last range takes only the final byte.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges = {
        {0, 96},
        {90, 20},
        {96, 1},
        {95, MediaBlockPipeline::kBlockBytes + 2},
        {media.size() - 1, 1}};
    for (int i = 0; i < 12; ++i) {
      const std::uint64_t start = random() % media.size();
      // The length may be anything up to media.size() - start inclusive, so some ranges run
      // exactly to the end and some are empty.
      ranges.emplace_back(start, random() % (media.size() - start + 1));
    }
    for (const auto& [start, length] : ranges) {
      EXPECT_EQ(Cat(path, start, length), Slice(media, start, length)) << start << "+" << length;
      EXPECT_EQ(status_, 0);
    }
  }
}

TEST_F(CatCommandTest, RangesAreClampedToTheEndButMayNotStartPastIt) {
  const Bytes media = media_test_files::random_bytes(1000, 9);
  const std::string sealed = files_.write_protected("film.frmv", media);
  // 990 plus a million runs past the 1000 bytes and is cut to the last 10. Starting at 1000 gives
  // nothing but succeeds, while 1001 fails with the media size in the message.
  EXPECT_EQ(Cat(sealed, 990, 1'000'000), Slice(media, 990, 10));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Cat(sealed, 1000), Bytes{});
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(Cat(sealed, 1001), Bytes{});
  EXPECT_EQ(status_, 1);
  EXPECT_NE(err_.str().find("past the end of the media (1000 bytes)"), std::string::npos);
}

TEST_F(CatCommandTest, UnreadableFilesAreNamedWithTheReason) {
  Bytes damaged =
      files_.read_file(files_.write_protected("d", media_test_files::random_bytes(500, 2)));
  // Flipping one bit of byte 159, inside the head block, leaves a file that still looks protected
  // but whose head no longer decrypts. It is written back as a plain file so the altered bytes
  // stay as they are.
  damaged[159] ^= 0x40;
  const std::string forged = files_.write_plain("forged.frmv", damaged);
  EXPECT_EQ(Cat(forged), Bytes{});
  EXPECT_EQ(status_, 1);
  EXPECT_NE(err_.str().find(forged + ": its head does not decrypt"), std::string::npos);

  // The message is the path followed by the system's own error text.
  EXPECT_EQ(Cat(files_.path_of("missing")), Bytes{});
  EXPECT_EQ(status_, 1);
  EXPECT_NE(err_.str().find("missing: No such file or directory"), std::string::npos);
}

TEST_F(CatCommandTest, AReaderThatLeavesEndsTheCommandQuietly) {
  const std::string plain =
      files_.write_plain("film.flv", media_test_files::random_bytes(3'000'000, 10));
  int pipe_fds[2];
  // The read end is closed at once, so cat's first write to pipe_fds[1] fails with a broken-pipe
  // error.
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  ::close(pipe_fds[0]);
  // The program ignores SIGPIPE; so must this test process for the write to fail instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::ostringstream err;
  // Status 1 with an empty err: a reader that went away fails the command without a message.
  EXPECT_EQ(CatCommand(pipe_fds[1], err).Run(plain, 0, std::nullopt), 1);
  std::signal(SIGPIPE, previous);
  ::close(pipe_fds[1]);
  EXPECT_EQ(err.str(), "");
}

}  // namespace

}  // namespace clip::tool
