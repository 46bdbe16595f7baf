/*
 * Tests file_request_handler against a real document root, built once per suite in a temporary
 * folder. The root holds ordinary files, a FIFO, a directory, and symbolic links that stay inside
 * or lead outside it. Each case runs handle_request through a helper that seeds the reply with
 * sentinel values, so a media outcome can be shown to leave the reply untouched. Further tests
 * cover files sent in pieces, a file cut short after its reply was announced, the Host check and
 * url_decode.
 */
#include "player/http/file_request_handler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/http/file_body.h"

namespace clip::http {

namespace fs = std::filesystem;

namespace {

// A document root with the page files and a few awkward entries, removed afterwards.
class FileRequestHandler : public testing::Test {
 protected:
  // Runs once for all tests; mkdtemp makes a uniquely named folder, and setup fails if it cannot.
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "http_root_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    write("index.html", "<root index>");
    write("player/index.html", "<player index>");
    write("A", "letter A");
    write("with space.gif", "GIF89a");
    write("dir.old/file", "old");
    write("empty.js", "");
    big_ = std::string(5000, '\0');
    // Bytes vary with position and include zeros, so a reply that stopped at a NUL or repeated a
    // block would not compare equal.
    for (std::size_t i = 0; i < big_.size(); ++i) big_[i] = static_cast<char>(i * 7 + i / 512);
    write("big.png", big_);
    fs::create_directory(root_ / "sub");
    // The FIFO and the link to a device are not regular files, and the table expects both refused
    // with 404. Reading either would block or never end.
    ASSERT_EQ(::mkfifo((root_ / "pipe.html").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", root_ / "zero");

    // Links that stay inside the root, and links that lead out of it.
    std::string outside = (fs::temp_directory_path() / "http_outside_XXXXXX").string();
    ASSERT_NE(::mkdtemp(outside.data()), nullptr);
    outside_ = outside;
    std::ofstream(outside_ / "secret.txt") << "secret";
    // These links lead out of the root by absolute paths; the table expects each refused even
    // though its target is readable.
    fs::create_symlink(outside_ / "secret.txt", root_ / "secret.txt");
    fs::create_symlink(outside_, root_ / "outdir");
    fs::create_symlink("/proc/self/environ", root_ / "environ");
    // A relative link to a sibling, and one climbing back to the root, stay inside the root and
    // are served.
    fs::create_symlink("index.html", root_ / "same.html");
    fs::create_symlink("../index.html", root_ / "player" / "up.html");

    // Two full pieces plus 123 bytes: the reply carries the first piece, and two more reads
    // follow, the last of them 123 bytes.
    large_ = std::string(2 * file_body::kPieceBytes + 123, '\0');
    for (std::size_t i = 0; i < large_.size(); ++i) large_[i] = static_cast<char>(i % 251);
    write("large.bin", large_);
  }

  static void TearDownTestSuite() {
    fs::remove_all(root_);
    fs::remove_all(outside_);
  }

  // Creates missing parent folders, so names such as "dir.old/file" work; a test also uses it to
  // add a file after setup.
  static void write(const std::string& name, const std::string& bytes) {
    fs::create_directories((root_ / name).parent_path());
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  static inline fs::path root_;
  static inline fs::path outside_;
  static inline std::string big_;
  static inline std::string large_;
};

struct handled {
  http_reply reply;
  std::string extension;
  std::uint64_t start = 0;
  bool is_media = false;
  std::string path;
};

// A fresh handler for each call. The reply starts with a Sentinel header and body, which a media
// outcome must leave in place and any answered request must replace.
handled handle(const fs::path& root, const std::string& uri,
               const std::vector<http_header>& headers = {}) {
  const file_request_handler handler(root.string());
  http_request request;
  request.uri = uri;
  request.headers = headers;
  handled out;
  out.reply.headers = {{"Sentinel", "untouched"}};
  out.reply.content = "sentinel";
  const file_request_handler::outcome got = handler.handle_request(request, out.reply);
  out.extension = got.extension;
  out.start = got.start;
  out.is_media = got.is_media;
  out.path = got.path;
  return out;
}

// Marks rows whose request comes back as media rather than answered.
constexpr int kMedia = 0;
constexpr std::uint64_t kMax = UINT64_MAX;

TEST_F(FileRequestHandler, OutcomeOfEachUri) {
  // Rows come in four groups. Served files get 200. URIs are refused with 400 for a bad escape, a
  // decoded path without a leading slash, or ".." anywhere after decoding, which is checked before
  // the media test. Files looked up but not served get 404. Media requests are recognised by a
  // start= query.
  const struct {
    std::string uri;
    int status;  // kMedia for a media request handed back with the reply untouched
    // The decoded path below the root, with index.html added after a trailing slash; it is
    // reported for 404s too and left empty for 400s.
    std::string path;
    // Taken after the last point of the final segment, so "/dir.old/file" has none and
    // "/index.html?x=1" gets "html?x=1".
    std::string extension;
    // start= skips leading spaces and one sign, and stops at the first non-digit. "-n" wraps to
    // 2^32 - n, values below -2^31 clamp to 2^31, and large values saturate at 2^64 - 1. An empty
    // value gives 0.
    std::uint64_t start;
    std::string type;     // "Content-Type" of a 200 reply
    std::string content;  // body of a 200 reply
  } rows[] = {
      {"/", 200, "/index.html", "html", 0, "text/html", "<root index>"},
      {"/player/", 200, "/player/index.html", "html", 0, "text/html", "<player index>"},
      {"%2Findex.html", 200, "/index.html", "html", 0, "text/html", "<root index>"},
      {"/%41", 200, "/A", "", 0, "text/plain", "letter A"},
      {"/with+space.gif", 200, "/with space.gif", "gif", 0, "image/gif", "GIF89a"},
      {"/with%20space.gif", 200, "/with space.gif", "gif", 0, "image/gif", "GIF89a"},
      {"/dir.old/file", 200, "/dir.old/file", "", 0, "text/plain", "old"},
      {"/empty.js", 200, "/empty.js", "js", 0, "text/javascript", ""},

      {"", 400, "", "", 0, "", ""},
      {"index.html", 400, "", "", 0, "", ""},
      {"/%4", 400, "", "", 0, "", ""},
      {"/%", 400, "", "", 0, "", ""},
      {"/%zz", 400, "", "", 0, "", ""},
      {"/a..b.swf", 400, "", "", 0, "", ""},
      {"/../etc/passwd", 400, "", "", 0, "", ""},
      {"/%2e%2e/etc/passwd", 400, "", "", 0, "", ""},
      {"/player/..?start=1", 400, "", "", 0, "", ""},

      {"/%1z", 404, "/\x01", "", 0, "", ""},
      {"/index.html?x=1", 404, "/index.html?x=1", "html?x=1", 0, "", ""},
      {"/missing.html", 404, "/missing.html", "html", 0, "", ""},
      {"/sub", 404, "/sub", "", 0, "", ""},
      {"/sub/", 404, "/sub/index.html", "html", 0, "", ""},
      {"/pipe.html", 404, "/pipe.html", "html", 0, "", ""},
      {"/zero", 404, "/zero", "", 0, "", ""},
      {"/secret.txt", 404, "/secret.txt", "txt", 0, "", ""},
      {"/outdir/secret.txt", 404, "/outdir/secret.txt", "txt", 0, "", ""},
      {"/environ", 404, "/environ", "", 0, "", ""},
      {"/same.html", 200, "/same.html", "html", 0, "text/html", "<root index>"},
      {"/player/up.html", 200, "/player/up.html", "html", 0, "text/html", "<root index>"},
      // An embedded NUL must not let "/A" be served under another name and type.
      {std::string("/A%00.html"), 404, std::string("/A\0.html", 8), "html", 0, "", ""},

      {"/name.flv?start=1000&end=2000", kMedia, "/name.flv", "flv", 1000, "", ""},
      {"/name.flv?start=1000", kMedia, "/name.flv", "flv", 1000, "", ""},
      {"/player/0123ABCD?start=", kMedia, "/player/0123ABCD", "", 0, "", ""},
      // A negative start keeps its 32-bit meaning: an offset between 2^31 and 2^32 - 1.
      {"/player/0123ABCD?start=-5", kMedia, "/player/0123ABCD", "", 4294967291u, "", ""},
      {"/player/?start=7", kMedia, "/player/", "", 7, "", ""},
      {"/x?start=%20+%2B12abc", kMedia, "/x", "", 12, "", ""},
      {"/x&end=7?start=30", kMedia, "/x&end=7", "", 30, "", ""},
      {"/x?start=-1", kMedia, "/x", "", 4294967295u, "", ""},
      {"/x?start=-2147483648", kMedia, "/x", "", 2147483648u, "", ""},
      {"/x?start=-99999999999", kMedia, "/x", "", 2147483648u, "", ""},
      // Offsets of media past 2 GiB and 4 GiB, up to the 64-bit limit, where they saturate.
      {"/x?start=2147483648", kMedia, "/x", "", 2147483648u, "", ""},
      {"/x?start=3000000000", kMedia, "/x", "", 3000000000u, "", ""},
      {"/x?start=4294967296", kMedia, "/x", "", 4294967296u, "", ""},
      {"/x?start=99999999999", kMedia, "/x", "", 99999999999u, "", ""},
      {"/x?start=18446744073709551615", kMedia, "/x", "", kMax, "", ""},
      {"/x?start=18446744073709551616", kMedia, "/x", "", kMax, "", ""},
      {"/x?start=99999999999999999999999", kMedia, "/x", "", kMax, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    const handled h = handle(root_, r.uri);
    EXPECT_EQ(h.is_media, r.status == kMedia);
    EXPECT_EQ(h.path, r.path);
    EXPECT_EQ(h.extension, r.extension);
    EXPECT_EQ(h.start, r.start);
    if (r.status == kMedia) {
      ASSERT_EQ(h.reply.headers.size(), 1u);
      EXPECT_EQ(h.reply.headers[0].name, "Sentinel");
      EXPECT_EQ(h.reply.content, "sentinel");
    } else if (r.status == 200) {
      EXPECT_EQ(static_cast<int>(h.reply.status), 200);
      ASSERT_EQ(h.reply.headers.size(), 3u);
      EXPECT_EQ(h.reply.headers[0].name, "Content-Type");
      EXPECT_EQ(h.reply.headers[0].value, r.type);
      EXPECT_EQ(h.reply.headers[1].name, "Content-Length");
      EXPECT_EQ(h.reply.headers[1].value, std::to_string(r.content.size()));
      EXPECT_EQ(h.reply.headers[2].name, "Accept-Ranges");
      EXPECT_EQ(h.reply.headers[2].value, "bytes");
      EXPECT_EQ(h.reply.content, r.content);
    } else {
      // Errors are compared with the stock reply of the same status: its body, its first header
      // value and a count of two headers.
      const http_reply stock = stock_reply(static_cast<status_code>(r.status));
      EXPECT_EQ(static_cast<int>(h.reply.status), r.status);
      EXPECT_EQ(h.reply.content, stock.content);
      ASSERT_EQ(h.reply.headers.size(), 2u);
      EXPECT_EQ(h.reply.headers[0].value, stock.headers[0].value);
    }
  }
}

TEST_F(FileRequestHandler, ServesBinaryFilesLongerThanOneReadWhole) {
  const handled h = handle(root_, "/big.png");
  EXPECT_EQ(h.reply.status, status_code::ok);
  EXPECT_EQ(h.reply.headers[0].value, "image/png");
  EXPECT_EQ(h.reply.headers[1].value, "5000");
  EXPECT_TRUE(h.reply.content == big_);
}

// A file longer than one piece: the reply announces the whole file and carries its first
// piece; the rest follows from the file, piece by piece.
TEST_F(FileRequestHandler, LongFilesCarryOnlyTheirFirstPiece) {
  handled h = handle(root_, "/large.bin");
  ASSERT_EQ(h.reply.status, status_code::ok);
  EXPECT_EQ(h.reply.headers[1].value, std::to_string(large_.size()));
  EXPECT_EQ(h.reply.content.size(), file_body::kPieceBytes);
  ASSERT_NE(h.reply.rest, nullptr);
  std::string body = h.reply.content;
  std::string piece;
  // remaining() drives the loop; every read must succeed and stay within one piece until the
  // joined body equals the file.
  while (h.reply.rest->remaining() > 0) {
    ASSERT_TRUE(h.reply.rest->read_next(piece));
    EXPECT_LE(piece.size(), file_body::kPieceBytes);
    body += piece;
  }
  EXPECT_TRUE(body == large_);

  // Files of one piece or less travel whole, as before.
  EXPECT_EQ(handle(root_, "/big.png").reply.rest, nullptr);
}

// The file shrinks after its reply was announced: the rest reports that it cannot be
// completed instead of passing short.
TEST_F(FileRequestHandler, RestOfAFileCutShortCannotBeCompleted) {
  write("cut.bin", large_);
  handled h = handle(root_, "/cut.bin");
  ASSERT_NE(h.reply.rest, nullptr);
  // Shrinking to one piece plus 10 bytes leaves only those 10 bytes for the rest, which read_next
  // still hands over before reporting failure.
  fs::resize_file(root_ / "cut.bin", file_body::kPieceBytes + 10);
  std::string piece;
  EXPECT_FALSE(h.reply.rest->read_next(piece));
  EXPECT_EQ(piece, large_.substr(file_body::kPieceBytes, 10));
}

// Pages of other sites reach the loopback server under names of their own (DNS rebinding);
// only the loopback names are served, and a request without a Host header as before.
TEST_F(FileRequestHandler, HostHeaderMustNameTheLoopbackInterface) {
  const struct {
    std::vector<http_header> headers;
    int status;
  } rows[] = {
      {{}, 200},
      {{{"Host", "127.0.0.1"}}, 200},
      {{{"Host", "127.0.0.1:881"}}, 200},
      {{{"host", "localhost"}}, 200},
      {{{"HOST", "LocalHost:40123"}}, 200},
      {{{"Host", "[::1]"}}, 200},
      {{{"Host", "[::1]:881"}}, 200},
      {{{"Host", "  127.0.0.1:881 "}}, 200},
      {{{"User-Agent", "x"}, {"Host", "localhost"}}, 200},

      {{{"Host", "attacker.example"}}, 400},
      {{{"Host", "attacker.example:881"}}, 400},
      {{{"Host", "127.0.0.1.attacker.example"}}, 400},
      {{{"Host", "localhost.attacker.example"}}, 400},
      {{{"Host", "127.0.0.2"}}, 400},
      {{{"Host", "localhost."}}, 400},
      {{{"Host", "127.0.0.1:"}}, 400},
      {{{"Host", "127.0.0.1:88a"}}, 400},
      {{{"Host", "127.0.0.1:881:881"}}, 400},
      {{{"Host", "[::1"}}, 400},
      {{{"Host", "::1"}}, 400},
      {{{"Host", ""}}, 400},
      {{{"Host", "localhost"}, {"Host", "attacker.example"}}, 400},
      {{{"Host", "localhost"}, {"Host", "localhost"}}, 400},
  };
  for (const auto& r : rows) {
    std::string trace;
    for (const http_header& h : r.headers) trace += h.name + ": " + h.value + "; ";
    SCOPED_TRACE(trace);
    const handled page = handle(root_, "/", r.headers);
    EXPECT_EQ(static_cast<int>(page.reply.status), r.status);
    // A media request with a foreign Host is never handed to the media side.
    const handled media = handle(root_, "/player/ABC?start=0", r.headers);
    EXPECT_EQ(media.is_media, r.status == 200);
    if (r.status != 200) {
      EXPECT_EQ(media.reply.content, stock_reply(status_code::bad_request).content);
    }
  }
}

// An escape needs two characters after the percent. Leading white space and a sign are accepted,
// reading stops at the first non-hex character (which is dropped), and the low 8 bits are kept. It
// fails when fewer than two characters follow or no digit is read.
TEST(UrlDecode, Escapes) {
  const struct {
    std::string in;
    bool ok;
    std::string out;
  } rows[] = {
      {"/%41%62", true, "/Ab"},
      {"/%1z", true, "/\x01"},    // reading stops at the z, which is dropped
      {"/% 9x", true, "/\x09x"},  // leading white space is skipped
      {"/%-1", true, "/\xff"},    // a sign is accepted; the low 8 bits are kept
      {"/a+b+", true, "/a b "},
      {"/%e4%B8%ad", true, "/\xe4\xb8\xad"},
      {"", true, ""},
      {"/%", false, ""},
      {"/%4", false, ""},
      {"/%zz", false, ""},
      {"/%-z", false, ""},
  };
  for (const auto& r : rows) {
    // out starts stale to show that a successful decode replaces its contents instead of
    // appending.
    std::string out = "stale";
    EXPECT_EQ(file_request_handler::url_decode(r.in, out), r.ok) << r.in;
    if (r.ok) {
      EXPECT_EQ(out, r.out) << r.in;
    }
  }
}

}  // namespace

}  // namespace clip::http
