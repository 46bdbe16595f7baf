// cliptool on password-sealed files, run as a program: passwords from a file and from a
// terminal (never the command line), refusals, damaged chunks and the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "container/SealedHeader.h"
#include "player/http/tests/test_client.h"
#include "player/media/tests/media_test_files.h"
#include "tools/tests/child_process.h"

namespace clip::tool {

using clip::container::SealedHeader;
using clip::http::http_response;
using clip::http::split_response;
using clip::http::test_client;
using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Unlike the licence tests, this puts only the program path first; the child keeps the test's
// environment.
std::vector<std::string> Tool(std::vector<std::string> args) {
  args.insert(args.begin(), CLIPTOOL_PATH);
  return args;
}

std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

class CliptoolPasswordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The media is five full chunks plus 1234 bytes, so the last chunk is partial.
    media_ = media_test_files::random_bytes(5 * SealedHeader::kChunkSize + 1234, 21);
    // The first three bytes are set to FLV, so info with the password reports the media as FLV.
    media_[0] = 'F';
    media_[1] = 'L';
    media_[2] = 'V';
    files_.write_plain("film.flv", media_);
    // The password file ends in a newline. Files written with "open sesame" and the terminal
    // answer "open sesame" open with this same password, so the newline is not part of it.
    files_.write_plain("pw", {'o', 'p', 'e', 'n', ' ', 's', 'e', 's', 'a', 'm', 'e', '\n'});
    files_.write_plain("wrong", {'o', 'p', 'e', 'n', '\n'});
  }
  std::string P(const std::string& name) const { return files_.path_of(name); }
  // Seals film.flv with the password in pw; the sealed file's path.
  std::string Sealed() {
    // seal writes the output next to the source, with .frmv added to its name.
    const run_result run = run_program(Tool({"seal", P("film.flv"), "--password-file", P("pw")}));
    EXPECT_EQ(run.status, 0) << run.err;
    return P("film.flv.frmv");
  }

  media_test_files files_;
  Bytes media_;
};

TEST_F(CliptoolPasswordTest, SealedWithAPasswordFileOpensCatsAndShowsItsHeader) {
  const std::string sealed = Sealed();
  const Bytes file = media_test_files::read_file(sealed);
  // The file must carry a sealed header, not the plain media.
  ASSERT_TRUE(SealedHeader::IsSealed(file.data(), file.size()));

  const run_result info = run_program(Tool({"info", sealed}));
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("protected with a password"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("chunk size:    65536"), std::string::npos) << info.out;
  // The work factor shown is the one seal uses by default.
  EXPECT_NE(info.out.find("work factor:   2^16"), std::string::npos) << info.out;
  const run_result known = run_program(Tool({"info", sealed, "--password-file", P("pw")}));
  EXPECT_NE(known.out.find("media:         FLV"), std::string::npos) << known.out;

  const run_result cat = run_program(Tool({"cat", sealed, "--password-file", P("pw")}));
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_TRUE(cat.out == AsString(media_));
  // The range from 65530 for 70000 bytes ends at 135530, so it crosses the chunk boundaries at
  // 65536 and at 131072.
  const run_result range = run_program(
      Tool({"cat", sealed, "--password-file", P("pw"), "--start", "65530", "--length", "70000"}));
  EXPECT_TRUE(range.out == AsString(media_).substr(65530, 70000));

  const run_result open =
      run_program(Tool({"open", sealed, "-o", P("out.flv"), "--password-file", P("pw")}));
  EXPECT_EQ(open.status, 0) << open.err;
  EXPECT_EQ(media_test_files::read_file(P("out.flv")), media_);
}

TEST_F(CliptoolPasswordTest, ACourseSealedIntoAnotherFolderOpensBackUnderItsOwnNames) {
  fs::create_directories(P("course"));
  fs::copy_file(P("film.flv"), P("course/第2课.flv"));
  files_.write_plain("course/第10课.srt", {'1', '\n'});
  files_.write_plain("course/第1课.mp4", {0, 0, 0, 8, 'f', 't', 'y', 'p'});
  // Changed well before they are sealed: the file system's clock may give a file and a copy
  // made at once the same time.
  for (const auto& entry : fs::directory_iterator(P("course"))) {
    // Every source is dated one hour back, so each .frmv that seal writes is clearly newer than
    // its source.
    fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const std::vector<std::string> seal = {"seal",   P("course"),       "--out",
                                         P("out"), "--password-file", P("pw")};
  // Each source gets one output line: "<source>: <outcome> (status N)".
  const auto line = [&](const std::string& name, const std::string& outcome, int status) {
    return P("course/" + name) + ": " + outcome + " (status " + std::to_string(status) + ")\n";
  };
  const auto sealed_into = [&](const std::string& name) {
    return line(name, "sealed into " + P("out/" + name + ".frmv"), 0);
  };
  const run_result first = run_program(Tool(seal));
  EXPECT_EQ(first.status, 0) << first.err;
  // The order is 1, 2, 10 by the number in the name; plain byte order would put 第10课 before 第2课.
  // The .srt is sealed as well.
  EXPECT_EQ(first.out,
            sealed_into("第1课.mp4") + sealed_into("第2课.flv") + sealed_into("第10课.srt"));

  // Sealed again: the copies are newer, and a sealed file among the sources is no lesson.
  fs::copy_file(P("out/第2课.flv.frmv"), P("course/第3课.flv"));
  const run_result again = run_program(Tool(seal));
  EXPECT_EQ(again.status, 0) << again.err;
  const auto newer = [&](const std::string& name) {
    return line(name, P("out/" + name + ".frmv") + " is newer than the source, skipped", 9);
  };
  EXPECT_EQ(again.out, newer("第1课.mp4") + newer("第2课.flv") +
                           line("第3课.flv", "already protected, skipped", 6) +
                           newer("第10课.srt"));

  // Opened under its own name beside it, once: then that name is taken.
  const std::vector<std::string> open = {"open", P("out/第2课.flv.frmv"), "--password-file",
                                         P("pw")};
  // Without -o, open writes beside the sealed file under its name with .frmv removed.
  const run_result opened = run_program(Tool(open));
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.out, P("out/第2课.flv.frmv") + ": opened into " + P("out/第2课.flv") + "\n");
  EXPECT_EQ(media_test_files::read_file(P("out/第2课.flv")), media_);
  // A second open must not overwrite the file it made the first time; it fails with status 1.
  const run_result taken = run_program(Tool(open));
  EXPECT_EQ(taken.status, 1);
  EXPECT_NE(taken.err.find(P("out/第2课.flv") + " is there already"), std::string::npos)
      << taken.err;
}

TEST_F(CliptoolPasswordTest, WrongPasswordsAndDamagedChunksFailWithoutOutput) {
  const std::string sealed = Sealed();
  Bytes damaged = media_test_files::read_file(sealed);
  // One bit is flipped nine bytes into chunk 2, which holds media from 2 × 65536 = 131072, the
  // offset the message names.
  damaged[SealedHeader::ChunkFileOffset(2) + 9] ^= 0x40;
  const std::string broken = files_.write_plain("broken.frmv", damaged);
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"cat", sealed, "--password-file", P("wrong")}, ": wrong password"},
      {{"open", sealed, "-o", P("out.flv"), "--password-file", P("wrong")}, ": wrong password"},
      {{"serve", sealed, "--port", "0", "--password-file", P("wrong")}, ": wrong password"},
      {{"open", broken, "-o", P("out.flv"), "--password-file", P("pw")},
       "the chunk at media offset 131072 is damaged or altered"},
      {{"cat", sealed, "--password-file", P("missing")}, "cannot read the password file"},
      // Without a terminal and without a file there is no one to ask.
      {{"cat", sealed}, "no terminal to ask for the password on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.message);
    // Bounded at 20 s, so a case that waited for input would fail instead of hanging.
    const run_result run = run_program(Tool(c.args), 20s);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  // Neither the wrong password nor the damaged chunk left a partial out.flv.
  EXPECT_FALSE(fs::exists(P("out.flv")));

  // cat has written the chunks before the damaged one when it stops there, and no more.
  const run_result cat = run_program(Tool({"cat", broken, "--password-file", P("pw")}));
  EXPECT_EQ(cat.status, 1);
  EXPECT_NE(cat.err.find("media offset 131072"), std::string::npos) << cat.err;
  // cat streams its output, so chunks 0 and 1 may be out before chunk 2 fails: at most 2 × 65536
  // bytes, and always a prefix of the media.
  EXPECT_LE(cat.out.size(), 2u * SealedHeader::kChunkSize);
  EXPECT_TRUE(cat.out == AsString(media_).substr(0, cat.out.size()));
}

// Runs cliptool on a terminal of its own and types each answer after its prompt appears;
// the exit status and everything the terminal showed.
std::pair<int, std::string> RunOnTerminal(const std::vector<std::string>& args,
                                          const std::vector<std::string>& answers) {
  int master = -1;
  // forkpty gives the child a new terminal as its controlling terminal and standard streams;
  // master is the test's end of it.
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  // In the child, execv does not search PATH, so args[0] must be a path; status 127 means the exec
  // failed.
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string shown;
  std::size_t answered = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Polling for 100 ms at a time lets the 20 s deadline be checked even while the child writes
  // nothing.
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{master, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    // Once the child has closed the terminal, read returns 0 or an error, which ends the loop.
    if (got <= 0) break;
    shown.append(buffer, static_cast<std::size_t>(got));
    // Answered once per prompt seen.
    static const std::regex prompt("Password( again)?: ");
    // Prompts are counted over everything shown so far, so a prompt split across two reads counts
    // once it is whole. answered keeps any answer from being typed twice.
    const auto prompts = static_cast<std::size_t>(
        std::distance(std::sregex_iterator(shown.begin(), shown.end(), prompt), {}));
    for (; answered < prompts && answered < answers.size(); ++answered) {
      const std::string line = answers[answered] + "\n";
      EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }
  }
  int status = 0;
  // WNOHANG returns 0 only while the child is still running. Such a child is killed and then
  // waited for, so no zombie is left.
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  ::close(master);
  // A child ended by a signal gives -1.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

TEST_F(CliptoolPasswordTest, TheTerminalIsAskedTwiceWithoutEcho) {
  const auto [status, shown] =
      RunOnTerminal(Tool({"seal", P("film.flv"), "--password"}), {"typed s3cret", "typed s3cret"});
  EXPECT_EQ(status, 0) << shown;
  EXPECT_NE(shown.find("Password again: "), std::string::npos) << shown;
  // Without echo, the typed password never appears in what the terminal showed.
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  // The same password is put in a file to check that seal used what was typed.
  files_.write_plain("typed", {'t', 'y', 'p', 'e', 'd', ' ', 's', '3', 'c', 'r', 'e', 't', '\n'});
  const run_result cat =
      run_program(Tool({"cat", P("film.flv.frmv"), "--password-file", P("typed")}));
  EXPECT_TRUE(cat.out == AsString(media_)) << cat.err;

  fs::remove(P("film.flv.frmv"));
  const auto [differ, told] =
      RunOnTerminal(Tool({"seal", P("film.flv"), "--password"}), {"one", "two"});
  // Different answers fail with status 1 and leave no sealed file.
  EXPECT_EQ(differ, 1) << told;
  EXPECT_NE(told.find("the two passwords differ"), std::string::npos) << told;
  EXPECT_FALSE(fs::exists(P("film.flv.frmv")));

  // open asks once, on the terminal, when no password file is named.
  Sealed();
  const auto [opened, asked] =
      RunOnTerminal(Tool({"open", P("film.flv.frmv"), "-o", P("out.flv")}), {"open sesame"});
  EXPECT_EQ(opened, 0) << asked;
  EXPECT_EQ(media_test_files::read_file(P("out.flv")), media_);
}

TEST_F(CliptoolPasswordTest, CutFilesAreNamedAlikeByCatOpenAndInfo) {
  const Bytes sealed = media_test_files::read_file(Sealed());
  struct Case {
    std::uint64_t size;
    std::string message;
  };
  // 100 bytes ends inside the header. Chunk 1's offset plus 10 ends inside the chunk holding media
  // from 65536. Exactly chunk 3's offset ends before the chunk at 3 × 65536 = 196608.
  const Case cases[] = {
      {100, "truncated: the file ends inside its header"},
      {SealedHeader::ChunkFileOffset(1) + 10,
       "truncated: the file ends inside the chunk at media offset 65536"},
      {SealedHeader::ChunkFileOffset(3),
       "truncated: the file ends before the chunk at media offset 196608"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string cut = files_.write_plain(
        "cut.frmv", Bytes(sealed.begin(), sealed.begin() + static_cast<std::ptrdiff_t>(c.size)));
    const run_result cat = run_program(Tool({"cat", cut, "--password-file", P("pw")}));
    EXPECT_EQ(cat.status, 1);
    EXPECT_EQ(cat.out, "");
    // cat and open report the same message after their own command name and the path.
    EXPECT_NE(cat.err.find("cat: " + cut + ": " + c.message), std::string::npos) << cat.err;
    const run_result open =
        run_program(Tool({"open", cut, "-o", P("out.flv"), "--password-file", P("pw")}));
    EXPECT_EQ(open.status, 1);
    EXPECT_NE(open.err.find("open: " + cut + ": " + c.message), std::string::npos) << open.err;
    EXPECT_FALSE(fs::exists(P("out.flv")));
    const run_result info = run_program(Tool({"info", cut, "--password-file", P("pw")}));
    // info does not fail on a cut file; it reports the cut as a note.
    EXPECT_NE(info.out.find("note:          " + c.message), std::string::npos) << info.out;
  }
}

// A work factor past what readers take, with the digest recomputed (anyone can), is refused
// from the header: no password is asked for and no key derivation runs.
TEST_F(CliptoolPasswordTest, AWorkFactorPastTheBoundIsRefusedBeforeThePasswordIsAsked) {
  Bytes crafted = media_test_files::read_file(Sealed());
  crafted[41] = 22;
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  // The digest over the header bytes before kDigestOffset is recomputed and stored, so the header
  // passes its own check and only the bound can refuse it.
  SHA256(crafted.data(), SealedHeader::kDigestOffset, digest);
  std::copy(digest, digest + SealedHeader::kDigestSize,
            crafted.begin() + SealedHeader::kDigestOffset);
  const std::string path = files_.write_plain("crafted.frmv", crafted);
  // No answers are given; if the tool asked for a password, "Password" would appear in what was
  // shown.
  const auto [status, shown] = RunOnTerminal(Tool({"open", path, "-o", P("out.flv")}), {});
  EXPECT_EQ(status, 1) << shown;
  EXPECT_NE(shown.find("password work factor out of range"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Password"), std::string::npos) << shown;
  const run_result info = run_program(Tool({"info", path}));
  EXPECT_NE(info.out.find("work factor out of range"), std::string::npos) << info.out;
}

// `cliptool serve` of a file with the password file given, as a browser reaches it.
class Served {
 public:
  // Port 0 lets the system choose a free port, and --root points at a folder that does not exist.
  // The first output line gives the chosen port and the media's 32-hex-digit name.
  Served(const std::string& file, const std::string& password_file)
      : child_(Tool({"serve", file, "--port", "0", "--root", "/nonexistent", "--password-file",
                     password_file})) {
    const std::optional<std::string> line = child_.read_line(20s);
    static const std::regex pattern(
        R"(http://127\.0\.0\.1:([0-9]+)/player/player\.html#([0-9A-F]{32}))");
    std::smatch match;
    // When no line comes within 20 s or it does not match, port_ stays 0 and serving() is false.
    if (line && std::regex_match(*line, match, pattern)) {
      port_ = static_cast<unsigned short>(std::stoi(match[1]));
      name_ = match[2].str();
    }
  }
  // True once the address line came.
  bool serving() const { return port_ != 0; }
  // The answer to GET /player/<the media's name><rest>.
  http_response Get(const std::string& rest) const {
    // Each request opens a new connection and reads until the server closes it.
    test_client client(port_);
    client.send("GET /player/" + name_ + rest + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return split_response(client.read_to_end(20s).bytes);
  }
  // Stops the server with Ctrl-C; its exit status.
  std::optional<int> Stop() {
    // A nullopt status means the server still ran after 20 s; child_process kills it when
    // destroyed.
    child_.signal(SIGINT);
    return child_.wait(20s);
  }
  const std::string& err() const { return child_.err(); }

 private:
  child_process child_;
  unsigned short port_ = 0;
  std::string name_;
};

TEST_F(CliptoolPasswordTest, ServeStreamsAuthenticatedMediaAndSeeksByMediaOffset) {
  Served served(Sealed(), P("pw"));
  ASSERT_TRUE(served.serving()) << served.err();
  // start=0 asks for the whole media.
  const http_response whole = served.Get("?start=0");
  EXPECT_EQ(whole.head.rfind("HTTP/1.1 200", 0), 0u) << whole.head;
  EXPECT_TRUE(whole.body == AsString(media_));
  const http_response seek = served.Get("?start=200000");
  // The body is 13 bytes longer than the media past the seek point: 13 + (328914 − 200000) =
  // 128927. Those 13 leading bytes come first, then the media from offset 200000.
  ASSERT_EQ(seek.body.size(), 13 + media_.size() - 200000);
  EXPECT_TRUE(seek.body.substr(13) == AsString(media_).substr(200000));
  EXPECT_EQ(served.Stop(), 0) << served.err();
}

// The subtitle files beside the media are offered as clipview offers them: its tracks, named
// and ordered for the viewer's language, sealed ones opened with the media's password.
TEST_F(CliptoolPasswordTest, ServeOffersTheSubtitlesBesideTheFile) {
  const std::string sealed = Sealed();
  const auto srt = [](const std::string& text) {
    const std::string file = "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n";
    return Bytes(file.begin(), file.end());
  };
  files_.write_plain("film.zh.srt", srt("你好"));
  // film.srt.frmv uses the media's own password, so it opens. film.de.srt.frmv uses another
  // password, so it is left out with a warning. film2.srt belongs to a different media name.
  files_.write_sealed("film.srt.frmv", srt("sealed alike"), "open sesame");
  files_.write_sealed("film.de.srt.frmv", srt("hallo"), "another password");
  files_.write_plain("film2.srt", srt("the next lesson's"));
  // A viewer whose locale is Chinese, for the child to inherit.
  const char* const locale = std::getenv("LC_ALL");
  const std::string kept_locale = locale != nullptr ? locale : "";
  ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
  Served served(sealed, P("pw"));
  if (locale != nullptr) {
    ::setenv("LC_ALL", kept_locale.c_str(), 1);
  } else {
    ::unsetenv("LC_ALL");
  }
  ASSERT_TRUE(served.serving()) << served.err();

  const http_response list = served.Get("?subtitles");
  EXPECT_EQ(list.head.rfind("HTTP/1.1 200", 0), 0u) << list.head;
  // The Chinese track is named 中文 and comes first for this locale, then the sealed default track
  // 默认. They are indexes 0 and 1, so index 2 gets a 404.
  EXPECT_EQ(list.body, R"({"tracks":["中文","默认"]})");
  EXPECT_NE(served.Get("?subtitles=0").body.find("你好"), std::string::npos);
  EXPECT_NE(served.Get("?subtitles=1").body.find("sealed alike"), std::string::npos);
  EXPECT_EQ(served.Get("?subtitles=2").head.rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(served.Stop(), 0) << served.err();
  // The warning about the unopened subtitle is read from standard error after the server stopped.
  EXPECT_NE(served.err().find("film.de.srt.frmv: wrong password; served without it"),
            std::string::npos)
      << served.err();
}

}  // namespace

}  // namespace clip::tool
