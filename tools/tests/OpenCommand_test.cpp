/*
 * Tests the command that turns a protected file back into its media: where the plain file goes,
 * how its name is chosen, and that it refuses unusable sources and targets before writing
 * anything. Each test builds files with media_test_files and runs an OpenCommand whose interrupt
 * callback reports the fixture's interrupted_ flag. It then checks the exit code, the single
 * report line on the output stream, the error text and the files left on disk. Success prints
 * "source: opened into target" and returns 0. Every refusal shown returns 1 and leaves the output
 * stream empty.
 */
#include "tools/OpenCommand.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "player/media/tests/media_test_files.h"
#include "tools/PasswordPrompt.h"

namespace clip::tool {

using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class OpenCommandTest : public ::testing::Test {
 protected:
  // Both streams are cleared first so each check sees only this run's text; an empty target lets
  // the command choose the name beside the source.
  int Open(const std::string& source, const std::string& target = {}) {
    out_.str("");
    err_.str("");
    // The callback ignores the wait it is given and returns the flag as it stands when called, so
    // a test sets interrupted_ before Open to make the run see an interruption.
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
  // write_protected seals the media under this name without the password that write_sealed uses
  // below; with no target the ".frmv" is dropped, giving film.flv.
  const std::string sealed = files_.write_protected("film.flv.frmv", media);
  EXPECT_EQ(Open(sealed), 0);
  EXPECT_EQ(out_.str(), sealed + ": opened into " + files_.path_of("film.flv") + "\n");
  EXPECT_EQ(files_.read_file(files_.path_of("film.flv")), media);

  // An existing target is replaced.
  files_.write_plain("out.flv", media_test_files::random_bytes(7'000'000, 1));
  EXPECT_EQ(Open(sealed, files_.path_of("out.flv")), 0);
  EXPECT_EQ(files_.read_file(files_.path_of("out.flv")), media);
}

TEST_F(OpenCommandTest, AnEmptyProtectedFileOpensToAnEmptyFile) {
  // With no media extension and no content to recognise, the plain name is the source's without
  // ".frmv": "empty".
  const std::string sealed = files_.write_protected("empty.frmv", {});
  EXPECT_EQ(Open(sealed), 0);
  EXPECT_TRUE(fs::exists(files_.path_of("empty")));
  EXPECT_EQ(fs::file_size(files_.path_of("empty")), 0u);
}

TEST_F(OpenCommandTest, NamesThePlainFileByWhatItHoldsAndNeverOverAnotherFile) {
  // The flv and mp4 samples begin with their formats' signatures; the srt sample looks like a
  // subtitle cue but, as case f shows, is not recognised from its content.
  const Bytes flv = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9};
  const Bytes mp4 = {0, 0, 0, 8, 'f', 't', 'y', 'p', 0, 0, 0, 8, 'f', 'r', 'e', 'e'};
  const Bytes srt = {'1', '\n', '0', '0', ':', '0', '0'};
  files_.write_plain("pw.txt", {'p', 'w', '\n'});
  // pw.txt holds "pw" and a newline, and "pw" is the password write_sealed seals with in the
  // password cases.
  PasswordPrompt prompt(files_.path_of("pw.txt"), err_, "open", [] { return false; });
  struct Case {
    std::string sealed;
    Bytes media;
    std::string plain;
    bool password = false;
  };
  const Case cases[] = {
      {"a.mp4.frmv", flv, "a.mp4"},  // a media extension is kept whatever it holds
      {"b.FLV.FRMV", mp4, "b.FLV"},  // in any letter case
      {"c.frmv", flv, "c.flv"},      // none: the content's
      {"d.frmv", mp4, "d.mp4"},
      {"e.srt.frmv", srt, "e.srt"},    // subtitles keep theirs
      {"f.frmv", srt, "f"},            // unknown content: the name without ".frmv"
      {"g.bin", flv, "g.bin.flv"},     // no ".frmv" to take away
      {"h.bin", srt, "h.bin.plain"},   // nothing at all: never the source's own name
      {"i.frmv", mp4, "i.mp4", true},  // known once the password opens the file
      {"j.mp4.frmv", flv, "j.mp4", true},
  };
  for (const Case& c : cases) {
    const std::string source = c.password ? files_.write_sealed(c.sealed, c.media, "pw")
                                          : files_.write_protected(c.sealed, c.media);
    out_.str("");
    err_.str("");
    // One command per case, never interrupted, is run twice: first to open the file, then to show
    // that the now-taken name is refused.
    OpenCommand command(out_, err_, [](std::chrono::milliseconds) { return false; });
    command.SetPasswordPrompt(&prompt);
    EXPECT_EQ(command.Run(source, {}), 0) << c.sealed << err_.str();
    EXPECT_EQ(out_.str(), source + ": opened into " + files_.path_of(c.plain) + "\n");
    EXPECT_EQ(files_.read_file(files_.path_of(c.plain)), c.media) << c.sealed;

    // The name chosen is often the original's, still beside its sealed copy: it stays.
    files_.write_plain(c.plain, {'o', 'l', 'd'});
    out_.str("");
    EXPECT_EQ(command.Run(source, {}), 1) << c.sealed;
    EXPECT_EQ(out_.str(), "");
    EXPECT_NE(err_.str().find(files_.path_of(c.plain) + " is there already"), std::string::npos)
        << err_.str();
    EXPECT_EQ(files_.read_file(files_.path_of(c.plain)), (Bytes{'o', 'l', 'd'}));
  }
}

TEST_F(OpenCommandTest, RefusesBeforeWritingAnything) {
  Bytes damaged =
      files_.read_file(files_.write_protected("d", media_test_files::random_bytes(500, 2)));
  // A single flipped bit leaves the file looking protected, so the refusal is "its head does not
  // decrypt" rather than "not a protected file".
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
  // Each case gives a target that must still be absent afterwards; the last has a missing parent
  // folder, which must be refused rather than created.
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
  // The named pipe must be refused by its type: the test checks the error text and that the pipe
  // is still a pipe afterwards.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(Open(good, pipe), 1);
  EXPECT_NE(err_.str().find(pipe + " is not a regular file"), std::string::npos) << err_.str();
  EXPECT_TRUE(fs::is_fifo(pipe));
}

TEST_F(OpenCommandTest, NeverWritesOverItsOwnSource) {
  const std::string sealed =
      files_.write_protected("film.frmv", media_test_files::random_bytes(1000, 3));
  const Bytes before = files_.read_file(sealed);
  // A hard link is a second name for the same file, so comparing path strings alone would not
  // catch it; both names must be refused.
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
  // With the flag set before Open, the first interrupt check reports true; "film" is the name
  // film.frmv would open into, since random bytes match no known format.
  interrupted_ = true;
  EXPECT_EQ(Open(sealed), 1);
  EXPECT_NE(err_.str().find("interrupted"), std::string::npos);
  EXPECT_FALSE(fs::exists(files_.path_of("film")));

  // A target from an earlier run stays as it was.
  const Bytes earlier = media_test_files::random_bytes(50, 5);
  // An existing target must come through an interrupted run unchanged.
  const std::string target = files_.write_plain("earlier.flv", earlier);
  EXPECT_EQ(Open(sealed, target), 1);
  EXPECT_EQ(files_.read_file(target), earlier);
}

}  // namespace

}  // namespace clip::tool
