// cliptool run as a program: exit statuses, signals, pipes, a terminal and the server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <poll.h>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ClipVersion.h"
#include "player/http/tests/test_client.h"
#include "player/media/tests/media_test_files.h"
#include "tools/tests/child_process.h"

namespace clip::tool {

using clip::http::http_response;
using clip::http::split_response;
using clip::http::test_client;
using clip::media::media_test_files;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

const std::string kTool = CLIPTOOL_PATH;

std::vector<std::string> Tool(std::vector<std::string> args) {
  // Puts the tool's own path in front as the program name, so each test lists only the arguments;
  // the vector is taken by value, leaving the caller's list unchanged.
  args.insert(args.begin(), kTool);
  return args;
}

// Turns raw bytes into a string so they can be compared with a child's captured output, which the
// tests hold as std::string.
std::string AsString(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// Builds repeatable random media of the given size whose first three bytes spell "FLV", so the
// tool identifies it as FLV; the size must be at least 3, and the same seed always gives the same
// bytes.
Bytes FlvMedia(std::size_t size, std::uint32_t seed) {
  Bytes media = media_test_files::random_bytes(size, seed);
  media[0] = 'F';
  media[1] = 'L';
  media[2] = 'V';
  return media;
}

// Splits on '\n'; a final newline gives no empty last element, so "a\nb\n" yields two lines, and a
// '\r' would stay inside its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Usage errors must exit with 2 and write only to stderr, while every --help and --version exits
// with 0 and writes to stdout.
TEST(CliptoolUsageTest, BadUsageExitsWithTwoAndHelpWithZero) {
  // Covers a missing command, an unknown one, missing file arguments, an unknown option, too many
  // files, a negative start, a length with a suffix and port 65536, one past the 16-bit range.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"bogus"},
      {"seal"},
      {"seal", "--frobnicate", "a.flv"},
      {"open"},
      {"open", "a.frmv", "b.frmv"},
      {"info"},
      {"cat"},
      {"cat", "f", "--start", "-1"},
      {"cat", "f", "--length", "1k"},
      {"serve"},
      {"serve", "f", "--port", "65536"},
  };
  for (const auto& args : bad) {
    const run_result run = run_program(Tool(args));
    EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  for (const char* command : {"seal", "open", "info", "cat", "serve"}) {
    const run_result run = run_program(Tool({command, "--help"}));
    EXPECT_EQ(run.status, 0) << command;
    // Each command's help is expected to begin its usage line with the tool path exactly as it was
    // invoked.
    EXPECT_NE(run.out.find(std::string("Usage: ") + kTool + " " + command), std::string::npos)
        << run.out;
  }
  EXPECT_EQ(run_program(Tool({"--help"})).status, 0);
  const run_result version = run_program(Tool({"--version"}));
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("cliptool ") + kVersion + "\n");
}

TEST(CliptoolUsageTest, AnUnknownCommandIsNamedWithTheCommandsThereAre) {
  // "sael" is a near miss of "seal"; both words must get the same message listing every command.
  for (const std::string word : {"bogus", "sael"}) {
    const run_result run = run_program(Tool({word, "film.flv"}));
    EXPECT_EQ(run.status, 2);
    // rfind(..., 0) == 0 is a starts-with test: the message must open stderr.
    EXPECT_EQ(run.err.rfind("cliptool: unknown command '" + word + "'\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("seal, open, info, cat, serve"), std::string::npos) << run.err;
  }
}

// A pseudo-terminal the child writes to, read back by the test.
struct Terminal {
  // Opened with O_NOCTTY so the test process never gains this terminal as its controlling
  // terminal; if any step fails, child_side stays -1, which callers check.
  Terminal() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
    child_side = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Terminal() {
    if (child_side >= 0) ::close(child_side);
    if (master >= 0) ::close(master);
  }
  // Everything shown on the terminal so far, once its child side is closed.
  std::string Shown() {
    if (child_side >= 0) ::close(child_side);
    child_side = -1;
    std::string shown;
    char buffer[4096];
    for (pollfd ready{master, POLLIN, 0}; ::poll(&ready, 1, 0) > 0;) {
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got <= 0) break;
      shown.append(buffer, static_cast<std::size_t>(got));
    }
    return shown;
  }
  int master = -1;
  int child_side = -1;
};

class CliptoolProcessTest : public ::testing::Test {
 protected:
  // Maps a name relative to the test's temporary files to a full path.
  std::string P(const std::string& name) const { return files_.path_of(name); }

  media_test_files files_;
};

TEST_F(CliptoolProcessTest, SealBatchReportsEveryFileAndFailsForTheUnreadableOne) {
  // The expected report lines list the files in name order: a.flv, b.mp4, broken.flv, then
  // locked.f4v when it exists.
  fs::create_directories(P("clips"));
  const Bytes a = FlvMedia(3'000'000, 1);
  const Bytes b = FlvMedia(1000, 2);
  files_.write_plain("clips/a.flv", a);
  files_.write_plain("clips/b.mp4", b);
  // A dangling symlink, so opening the source fails with "No such file or directory".
  fs::create_symlink(P("clips/nowhere"), P("clips/broken.flv"));
  std::size_t expected_lines = 3;
  if (::geteuid() != 0) {  // the superuser reads any file, whatever its mode
    files_.write_plain("clips/locked.f4v", b);
    ::chmod(P("clips/locked.f4v").c_str(), 0);
    ++expected_lines;
  }

  const run_result run = run_program(Tool({"seal", P("clips")}));
  // One failed file is enough for exit status 1 even though the others were sealed.
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), expected_lines) << run.out;
  EXPECT_EQ(lines[0], P("clips/a.flv") + ": sealed into " + P("clips/a.flv.frmv") + " (status 0)");
  EXPECT_EQ(lines[1], P("clips/b.mp4") + ": sealed into " + P("clips/b.mp4.frmv") + " (status 0)");
  EXPECT_EQ(lines[2], P("clips/broken.flv") +
                          ": cannot open the source file: No such file or directory (status 1)");
  if (expected_lines == 4) {
    EXPECT_NE(lines[3].find("Permission denied (status 1)"), std::string::npos);
  }
  EXPECT_EQ(run.out.find('\r'), std::string::npos);  // no bar into a pipe

  // Sealed outputs must decrypt back to exactly their sources through cat.
  EXPECT_EQ(run_program(Tool({"cat", P("clips/a.flv.frmv")})).out, AsString(a));
  EXPECT_EQ(run_program(Tool({"cat", P("clips/b.mp4.frmv")})).out, AsString(b));
  EXPECT_FALSE(fs::exists(P("clips/broken.flv.frmv")));

  // With only readable files the same command exits 0 and reports one line per file.
  const run_result good = run_program(Tool({"seal", P("clips/a.flv"), P("clips/b.mp4")}));
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(Lines(good.out).size(), 2u);
}

TEST_F(CliptoolProcessTest, InterruptDuringALargeSealLeavesNoPartialTarget) {
  // Sparse: nothing to write beforehand, and far more than is sealed before the signal.
  const std::string big = files_.write_plain("big.flv", {'F', 'L', 'V'});
  // 4ull << 30 is 4 GiB; resizing makes a sparse file that costs almost no disk.
  fs::resize_file(big, 4ull << 30);
  const std::string next = files_.write_plain("next.flv", {1, 2, 3});
  const std::string target = big + ".frmv";

  // The protected file is written under a temporary name beside the target.
  const auto being_written = [&] {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(P(""), error)) {
      if (entry.path().filename().string().rfind(".big.flv.frmv.", 0) == 0 &&
          entry.file_size(error) > 0) {
        return true;
      }
    }
    return false;
  };

  // The same outcome is required for SIGINT and for SIGTERM.
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    child_process child(Tool({"seal", big, next}));
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!being_written() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(being_written()) << "the job never started writing";
    // The signal is sent only after writing has started, so the test checks cleanup of a partial
    // output rather than a job that never began.
    child.signal(signal);
    EXPECT_EQ(child.wait(30s), 1) << child.err();
    // Status 8 in the report marks the cancelled file, while the process itself exits with 1.
    EXPECT_EQ(child.out(), big + ": cancelled, nothing kept (status 8)\n");
    // Both the interrupted file and the queued next.flv count as left unsealed.
    EXPECT_NE(child.err().find("2 files left unsealed"), std::string::npos) << child.err();
    EXPECT_FALSE(fs::exists(target));
    // Neither the target nor any temporary file may remain, and the second file must never have
    // been started.
    EXPECT_FALSE(being_written());
    EXPECT_FALSE(fs::exists(next + ".frmv"));
  }
}

TEST_F(CliptoolProcessTest, ProgressBarOnATerminal) {
  const std::string clip = files_.write_plain("clip.flv", FlvMedia(1'000'000, 3));
  // Sets up a pseudo-terminal by hand so the child's stdout is a terminal, which is what should
  // enable the progress bar.
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(terminal, 0);

  std::string shown;
  {
    // The test's own copy of the terminal fd is closed right after the spawn, so the master can
    // see the end of output once the child exits; otherwise the read loop would never end.
    child_process child(Tool({"seal", clip}), terminal);
    ::close(terminal);
    // Read while the child runs, so a full terminal buffer can never stall it.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (;;) {
      pollfd ready{master, POLLIN, 0};
      char buffer[4096];
      if (::poll(&ready, 1, 50) > 0) {
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // EIO: the child's side of the terminal is closed
        shown.append(buffer, static_cast<std::size_t>(got));
      }
      // Fails the test rather than looping forever if the child never closes its side.
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << shown;
    }
    EXPECT_EQ(child.wait(10s), 0) << child.err();
  }
  ::close(master);
  // Carriage return followed by the ANSI erase-to-end-of-line sequence and '[' is how each redraw
  // of the bar is expected to begin.
  EXPECT_NE(shown.find("\r\x1b[K["), std::string::npos) << shown;
  EXPECT_NE(shown.find("%  "), std::string::npos) << shown;
  EXPECT_NE(shown.find("(status 0)"), std::string::npos) << shown;
}

TEST_F(CliptoolProcessTest, CatRefusesToWriteMediaOnATerminal) {
  const std::string sealed = files_.write_protected("film.flv.frmv", FlvMedia(100'000, 3));
  Terminal terminal;
  ASSERT_GE(terminal.child_side, 0);
  // The terminal's child side becomes the child's standard output.
  child_process child(Tool({"cat", sealed}), terminal.child_side);
  // Refusing a terminal is treated as a usage error, hence status 2, and no media bytes may reach
  // the screen.
  EXPECT_EQ(child.wait(20s), 2) << child.err();
  EXPECT_EQ(child.err(), "cliptool: cat: stdout is a terminal; redirect it or pipe it\n");
  EXPECT_EQ(terminal.Shown(), "");
}

TEST_F(CliptoolProcessTest, OpenAndCatGiveBackTheSourceByteForByte) {
  // Two job chunks and three cat blocks.
  const Bytes media = FlvMedia(11'000'000, 4);
  const std::string source = files_.write_plain("film.flv", media);
  ASSERT_EQ(run_program(Tool({"seal", source})).status, 0);
  const std::string sealed = source + ".frmv";

  const run_result whole = run_program(Tool({"cat", sealed}));
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_TRUE(whole.out == AsString(media));

  std::mt19937_64 random(6);
  for (int i = 0; i < 8; ++i) {
    // The first pass uses a fixed range, 20 bytes from offset 90; the rest are random but
    // repeatable through seed 6.
    const std::uint64_t start = i == 0 ? 90 : random() % media.size();
    // The length lies in 1 to size - start, so start + length never passes the end; for example,
    // start 10,999,999 allows only length 1.
    const std::uint64_t length = i == 0 ? 20 : random() % (media.size() - start) + 1;
    const run_result part = run_program(Tool(
        {"cat", sealed, "--start", std::to_string(start), "--length", std::to_string(length)}));
    EXPECT_EQ(part.status, 0) << part.err;
    // EXPECT_TRUE on == avoids gtest printing megabytes of media on a mismatch.
    EXPECT_TRUE(part.out == AsString(media).substr(start, length)) << start << "+" << length;
  }

  const run_result opened = run_program(Tool({"open", sealed, "-o", P("back.flv")}));
  EXPECT_EQ(opened.status, 0) << opened.err;
  EXPECT_EQ(opened.out, sealed + ": opened into " + P("back.flv") + "\n");
  EXPECT_TRUE(files_.read_file(P("back.flv")) == media);

  // Opening a file that was never sealed must fail and must leave no output file behind.
  const run_result refused = run_program(Tool({"open", source}));
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "cliptool: open: " + source + ": not a protected file\n");
  EXPECT_FALSE(fs::exists(source + ".flv"));
}

TEST_F(CliptoolProcessTest, CatEndsQuietlyWhenItsReaderGoesAway) {
  const std::string clip = files_.write_plain("clip.flv", FlvMedia(16'000'000, 5));
  child_process child(Tool({"cat", clip}));
  // Waits until output has begun, then closes the read end so the child's further writes hit a
  // closed pipe.
  child.read_line(100ms);
  child.close_output();
  // Exit 1 with empty stderr means the broken pipe is handled as a quiet failure.
  EXPECT_EQ(child.wait(30s), 1);  // not killed by SIGPIPE (141), not hanging
  EXPECT_EQ(child.err(), "");
}

TEST_F(CliptoolProcessTest, InfoTellsPlainProtectedTruncatedAndForgedFiles) {
  const Bytes media = FlvMedia(1000, 7);
  const std::string plain = files_.write_plain("plain.flv", media);
  const std::string sealed = files_.write_protected("sealed.frmv", media);
  Bytes bytes = files_.read_file(sealed);
  const std::string truncated =
      files_.write_plain("cut.frmv", Bytes(bytes.begin(), bytes.begin() + 100));
  // Flips one bit inside the sealed file; the copy is expected to fail to decrypt its head while
  // still being recognised as protected.
  bytes[159] ^= 0x40;
  const std::string forged = files_.write_plain("forged.frmv", bytes);

  const run_result run = run_program(Tool({"info", "--json", plain, sealed, truncated, forged}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Boost's property tree keeps every JSON value as a string, so true, false and null are compared
  // as "true", "false" and "null".
  boost::property_tree::ptree tree;
  std::istringstream json(run.out);
  ASSERT_NO_THROW(boost::property_tree::read_json(json, tree)) << run.out;
  std::vector<boost::property_tree::ptree> files;
  // The children of the top-level JSON value, in order, match the four files as given on the
  // command line.
  for (const auto& entry : tree) files.push_back(entry.second);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].get<std::string>("protected"), "false");
  EXPECT_EQ(files[0].get<std::string>("media"), "FLV");
  EXPECT_EQ(files[1].get<std::string>("head_decrypts"), "true");
  EXPECT_EQ(files[1].get<std::string>("media_size"), "1000");
  EXPECT_EQ(files[1].get<std::string>("media"), "FLV");
  for (const std::size_t i : {2u, 3u}) {
    EXPECT_EQ(files[i].get<std::string>("protected"), "true");
    EXPECT_EQ(files[i].get<std::string>("head_decrypts"), "false");
    EXPECT_EQ(files[i].get<std::string>("media_size"), "null");
    EXPECT_FALSE(files[i].get_child("notes").empty());
  }

  // One missing file makes the exit status 1, yet the readable file is still reported first on
  // stdout.
  const run_result missing = run_program(Tool({"info", plain, P("missing")}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out.rfind(plain + ": plain\n", 0), 0u) << missing.out;
  EXPECT_EQ(missing.err, "cliptool: info: " + P("missing") + ": No such file or directory\n");
}

// The page address printed by serve, split into port and media name.
struct PageAddress {
  unsigned short port = 0;
  std::string name;
};

// The whole line must match: a loopback address, a decimal port and a name of 32 uppercase hex
// digits; anything else gives nullopt.
std::optional<PageAddress> ParseAddress(const std::string& line) {
  // Static, so the regex is compiled once across all calls.
  static const std::regex pattern(
      R"(http://127\.0\.0\.1:([0-9]+)/player/player\.html#([0-9A-F]{32}))");
  std::smatch match;
  if (!std::regex_match(line, match, pattern)) return std::nullopt;
  return PageAddress{static_cast<unsigned short>(std::stoi(match[1])), match[2]};
}

// Makes one request on a new connection and reads until the server closes it; a connection left
// open fails the test.
http_response Get(unsigned short port, const std::string& target) {
  test_client client(port);
  client.send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  const test_client::read_result got = client.read_to_end(20s);
  EXPECT_TRUE(got.closed) << target;
  return split_response(got.bytes);
}

TEST_F(CliptoolProcessTest, ServeAnswersThePageAndStreamsTheFile) {
  fs::create_directories(P("root/player"));
  const std::string page = "<html>cliptool page</html>";
  files_.write_plain("root/player/player.html", Bytes(page.begin(), page.end()));
  const Bytes media = FlvMedia(3'000'000, 8);
  const std::string sealed = files_.write_protected("film.flv.frmv", media);

  // Port 0 lets the system choose a free port, which is why the test reads the address from the
  // first line the child prints.
  child_process child(Tool({"serve", sealed, "--port", "0", "--root", P("root")}));
  const std::optional<std::string> line = child.read_line(20s);
  ASSERT_TRUE(line) << child.err();
  const std::optional<PageAddress> address = ParseAddress(*line);
  ASSERT_TRUE(address) << *line;

  const http_response page_reply = Get(address->port, "/player/player.html");
  EXPECT_EQ(page_reply.head.rfind("HTTP/1.1 200", 0), 0u) << page_reply.head;
  EXPECT_EQ(page_reply.body, page);

  const http_response whole = Get(address->port, "/player/" + address->name + "?start=0");
  EXPECT_EQ(whole.head.rfind("HTTP/1.1 200", 0), 0u) << whole.head;
  EXPECT_TRUE(whole.body == AsString(media));

  // A seek: the FLV header first, then the media from the offset.
  const http_response seek = Get(address->port, "/player/" + address->name + "?start=5000");
  // A seek to 5000 is expected to prepend 13 bytes, the FLV file header of 9 bytes plus its first
  // 4-byte previous-tag-size field; here 13 + 3,000,000 - 5,000 = 2,995,013 bytes.
  ASSERT_EQ(seek.body.size(), 13 + media.size() - 5000);
  EXPECT_EQ(seek.body.substr(0, 3), "FLV");
  EXPECT_TRUE(seek.body.substr(13) == AsString(media).substr(5000));

  EXPECT_EQ(Get(address->port, "/player/" + std::string(32, '0') + "?start=0")
                .head.rfind("HTTP/1.1 404", 0),
            0u);

  // An interrupt is the normal way to stop serve, so it is expected to exit 0.
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(20s), 0) << child.err();
}

TEST_F(CliptoolProcessTest, ServeStopsOnInterruptWhileAStreamIsUnderWay) {
  // Sparse, and far more than the paced stream delivers in any time a test could wait, so
  // the stream can only have ended because the server stopped.
  const std::string big = files_.write_plain("big.flv", {'F', 'L', 'V'});
  // 1ull << 30 is 1 GiB, sparse on disk.
  fs::resize_file(big, 1ull << 30);
  // The root directory does not exist; streaming the media does not need the page.
  child_process child(Tool({"serve", big, "--port", "0", "--root", P("no-page")}));
  const std::optional<std::string> line = child.read_line(20s);
  ASSERT_TRUE(line) << child.err();
  const std::optional<PageAddress> address = ParseAddress(*line);
  ASSERT_TRUE(address) << *line;

  test_client streaming(address->port);
  streaming.send("GET /player/" + address->name + "?start=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // At least 20,000 bytes received proves the stream was under way when the signal arrived.
  EXPECT_GE(streaming.read_at_least(20000, 10s).size(), 20000u);
  child.signal(SIGINT);
  EXPECT_EQ(child.wait(20s), 0) << child.err();
  EXPECT_NE(child.err().find("stopped"), std::string::npos) << child.err();
  const test_client::read_result rest = streaming.read_to_end(20s);
  EXPECT_TRUE(rest.closed);
  // The connection must close short of the full file, and afterwards nothing may accept
  // connections on the port.
  EXPECT_LT(rest.bytes.size(), 1ull << 30);
  EXPECT_FALSE(test_client::can_connect(address->port));
}

TEST_F(CliptoolProcessTest, ServeFindsThePageBesideThePlayerByDefault) {
  // Without --root, serve is expected to find the page in the build tree; the test is skipped when
  // the build has no page.
  if (!fs::exists(std::string(CLIP_BUILD_ROOT) + "/player/shell/player/player.html")) {
    GTEST_SKIP() << "the player page is not part of this build";
  }
  const std::string clip = files_.write_plain("clip.flv", FlvMedia(1000, 9));
  child_process child(Tool({"serve", clip, "--port", "0"}));
  const std::optional<std::string> line = child.read_line(20s);
  ASSERT_TRUE(line) << child.err();
  const std::optional<PageAddress> address = ParseAddress(*line);
  ASSERT_TRUE(address) << *line;
  EXPECT_EQ(Get(address->port, "/player/player.html").head.rfind("HTTP/1.1 200", 0), 0u);
  child.signal(SIGTERM);
  EXPECT_EQ(child.wait(20s), 0) << child.err();
}

TEST_F(CliptoolProcessTest, ServeRefusesWhatItCannotPlay) {
  Bytes bytes = files_.read_file(files_.write_protected("good.frmv", FlvMedia(1000, 10)));
  // The same one-bit flip as in the info test, which serve must refuse before it starts listening.
  bytes[159] ^= 0x40;
  const std::string forged = files_.write_plain("forged.frmv", bytes);
  for (const std::string& file : {forged, P("missing.flv")}) {
    const run_result run = run_program(Tool({"serve", file, "--port", "0"}), 20s);
    EXPECT_EQ(run.status, 1) << file;
    EXPECT_EQ(run.out, "");
    // Each refusal goes to stderr, naming the command and the file.
    EXPECT_EQ(run.err.rfind("cliptool: serve: " + file + ": ", 0), 0u) << run.err;
  }
}

TEST_F(CliptoolProcessTest, ServeOnATakenPortSaysSoOnOneLineWithTheWayOut) {
  const std::string clip = files_.write_plain("clip.flv", FlvMedia(1000, 9));
  fs::create_directories(P("root/player"));
  files_.write_plain("root/player/player.html", {'<', 'p', '>'});
  // A first server holds a port so that a second one is sure to find it taken.
  child_process holder(Tool({"serve", clip, "--port", "0", "--root", P("root")}));
  const std::optional<std::string> line = holder.read_line(20s);
  ASSERT_TRUE(line) << holder.err();
  const std::optional<PageAddress> taken = ParseAddress(*line);
  ASSERT_TRUE(taken) << *line;

  const std::string port = std::to_string(taken->port);
  const run_result run =
      run_program(Tool({"serve", clip, "--port", port, "--root", P("root")}), 20s);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
  EXPECT_EQ(run.err.rfind("cliptool: serve: cannot listen on 127.0.0.1 port " + port + ": ", 0), 0u)
      << run.err;
  // The single error line must suggest --port 0 as the way to get a free port.
  EXPECT_NE(run.err.find("--port 0"), std::string::npos) << run.err;
  holder.signal(SIGINT);
  EXPECT_EQ(holder.wait(20s), 0) << holder.err();
}

// Standard output that cannot take the report fails the command, even when every write
// only filled a buffer and the failure shows at the flush or the close.
TEST_F(CliptoolProcessTest, AReportThatCannotBeWrittenFailsTheCommand) {
  const std::string source = files_.write_plain("film.flv", FlvMedia(1000, 3));
  // Writes to /dev/full fail with ENOSPC, so the child's standard output can take nothing.
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"info", "--json", source}, {"info", source}, {"seal", source}, {"--version"}};
  for (const auto& args : commands) {
    child_process child(Tool(args), full);
    EXPECT_EQ(child.wait(60s), 1) << args[0];
    EXPECT_NE(child.err().find("cliptool: writing the standard output failed"), std::string::npos)
        << args[0] << ": " << child.err();
  }
  ::close(full);
  // Sealing itself succeeded; only the report failed, so the sealed file stays.
  EXPECT_TRUE(fs::exists(source + ".frmv"));
}

// A file with the signature but a version of the container this program does not know
// holds ciphertext: told as such, and never written out as media.
TEST_F(CliptoolProcessTest, AnotherContainerVersionIsToldAndRefused) {
  Bytes bytes = files_.read_file(files_.write_protected("v1.frmv", FlvMedia(1000, 12)));
  // Setting this byte to 7 is expected to make the tool report container version 7.
  bytes[20] = 7;
  const std::string other = files_.write_plain("v7.frmv", bytes);

  const run_result info = run_program(Tool({"info", other}));
  // Telling an unknown version is not an error for info, so it exits with 0.
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.rfind(other + ": protected, unknown version 7\n", 0), 0u) << info.out;

  const std::vector<std::vector<std::string>> refusing = {
      {"cat", other}, {"open", other, "-o", P("out.flv")}, {"serve", other, "--port", "0"}};
  for (const auto& args : refusing) {
    const run_result run = run_program(Tool(args), 20s);
    EXPECT_EQ(run.status, 1) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_NE(run.err.find("container version 7"), std::string::npos) << run.err;
  }
  // The refused open must not create its output file.
  EXPECT_FALSE(fs::exists(P("out.flv")));
}

}  // namespace

}  // namespace clip::tool
