#include "tools/OpenCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class OpenCommandTest : public ::testing::Test {
 protected:
  int Open(const std::string& source, const std::string& target = {}) {
    out_.str("");
    err_.str("");
    OpenCommand command(out_, err_, [this](std::chrono::milliseconds) { return interrupted_; });
    return command.Run(source, target);
  }

  media_test_files files_;
  std::ostringstream out_;
  std::ostringstream err_;
  bool interrupted_ = false;
};

TEST_F(OpenCommandTest, WritesTheMediaBesideTheFileOrWhereAsked) {
  // Longer than one read of the decrypt command, so later chunks are decoded too.
  const Bytes media = media_test_files::random_bytes(5'300'000, 21);
  const std::string sealed = files_.write_protected("film.flv.frmv", media);
  EXPECT_EQ(Open(sealed), 0);
  EXPECT_EQ(out_.str(), sealed + ": opened into " + sealed + ".flv\n");
  EXPECT_EQ(files_.read_file(sealed + ".flv"), media);

  // An existing target is replaced.
  files_.write_plain("out.flv", media_test_files::random_bytes(7'000'000, 1));
  EXPECT_EQ(Open(sealed, files_.path_of("out.flv")), 0);
  EXPECT_EQ(files_.read_file(files_.path_of("out.flv")), media);
}

TEST_F(OpenCommandTest, AnEmptyProtectedFileOpensToAnEmptyFile) {
  const std::string sealed = files_.write_protected("empty.frmv", {});
  EXPECT_EQ(Open(sealed), 0);
  EXPECT_TRUE(fs::exists(sealed + ".flv"));
  EXPECT_EQ(fs::file_size(sealed + ".flv"), 0u);
}

TEST_F(OpenCommandTest, RefusesBeforeWritingAnything) {
  Bytes damaged =
      files_.read_file(files_.write_protected("d", media_test_files::random_bytes(500, 2)));
  damaged[159] ^= 0x40;  // the head's padding no longer checks out
  const std::string plain = files_.write_plain("plain.flv", {'F', 'L', 'V', 1});
  const std::string forged = files_.write_plain("forged.frmv", damaged);
  fs::create_directories(files_.path_of("folder"));
  const std::string good = files_.write_protected("good.frmv", {1, 2, 3});

  struct Case {
    std::string source;
    std::string target;
    std::string reason;
  };
  const Case cases[] = {
      {plain, plain + ".flv", "not a protected file"},
      {forged, forged + ".flv", "its head does not decrypt"},
      {files_.path_of("missing.frmv"), files_.path_of("missing.frmv.flv"),
       "No such file or directory"},
      {files_.path_of("folder"), files_.path_of("folder.flv"), "is a folder"},
      {good, files_.path_of("nowhere/good.flv"), "does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Open(c.source, c.target), 1) << c.source;
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find(c.source + ": "), std::string::npos) << err_.str();
    EXPECT_NE(err_.str().find(c.reason), std::string::npos) << err_.str();
    EXPECT_FALSE(fs::exists(c.target)) << c.target;
  }

  // A pipe given as the output (as /dev/stdout may be) is neither deleted nor written to.
  const std::string pipe = files_.path_of("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Open(good, pipe), 1);
  EXPECT_NE(err_.str().find(pipe + " is not a regular file"), std::string::npos) << err_.str();
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(OpenCommandTest, NeverWritesOverItsOwnSource) {
  const std::string sealed =
      files_.write_protected("film.frmv", media_test_files::random_bytes(1000, 3));
  const Bytes before = files_.read_file(sealed);
  fs::create_hard_link(sealed, files_.path_of("link.frmv"));
  for (const std::string& target : {sealed, files_.path_of("link.frmv")}) {
    EXPECT_EQ(Open(sealed, target), 1);
    EXPECT_NE(err_.str().find("is the file itself"), std::string::npos) << err_.str();
    EXPECT_EQ(files_.read_file(sealed), before);
  }
}

TEST_F(OpenCommandTest, AnInterruptionWritesNothing) {
  const std::string sealed =
      files_.write_protected("film.frmv", media_test_files::random_bytes(1000, 4));
  interrupted_ = true;
  EXPECT_EQ(Open(sealed), 1);
  EXPECT_NE(err_.str().find("interrupted"), std::string::npos);
  EXPECT_FALSE(fs::exists(sealed + ".flv"));

  // A target from an earlier run stays as it was.
  const Bytes earlier = media_test_files::random_bytes(50, 5);
  const std::string target = files_.write_plain("earlier.flv", earlier);
  EXPECT_EQ(Open(sealed, target), 1);
  EXPECT_EQ(files_.read_file(target), earlier);
}

}  // namespace

}  // namespace clip::tool
