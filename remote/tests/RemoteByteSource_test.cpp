/*
 * Tests RemoteByteSource against a loopback HTTP server that serves byte ranges of seeded random
 * files held in memory and records each request and connection. Bytes builds the files, Quick
 * gives options with short retries, and Read wraps ReadBytes so that a short or failed read comes
 * back as a shorter string. Each test opens a source on a server address, reads in some pattern
 * and then checks three things: the bytes it got, the Range and If-Range headers the server saw,
 * and the source's failure, error text and bytes_fetched.
 */
#include "remote/RemoteByteSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>

#include "container/ContainerHeader.h"
#include "container/LittleEndian.h"
#include "remote/FetchGrid.h"
#include "remote/HeadShelf.h"
#include "remote/tests/LoopbackHttpServer.h"

namespace clip::remote {
namespace {

using testing::LoopbackHttpServer;
using testing::ServeRange;
using Request = LoopbackHttpServer::Request;
using Reply = LoopbackHttpServer::Reply;

// The same seed always yields the same contents, and different seeds give files that differ, so a
// test can tell an old file from its replacement (seeds 4 and 5, 13 and 14).
std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// Three attempts with a 1 ms first backoff keep the retry tests fast; RefusalsAreNamed expects
// exactly three requests for a 503 because of this bound.
RemoteOptions Quick() {
  RemoteOptions options;
  options.first_backoff = std::chrono::milliseconds(1);
  options.attempts = 3;
  // Each test's server counts its own requests; the shelf is tried where it is the subject.
  options.share_head = false;
  return options;
}

std::string Read(RemoteByteSource& source, std::uint64_t offset, std::uint32_t count,
                 container::Status* status = nullptr) {
  std::string out(count, '\0');
  std::uint32_t got = 0;
  const container::Status read = source.ReadBytes(out.data(), count, &got, offset);
  if (status != nullptr) *status = read;
  // Trimming to got makes a read past the end come back shorter or empty, so it compares directly
  // with file.substr.
  out.resize(got);
  return out;
}

// A file of a few units, read in every pattern a player reads: from the start on, seeks
// back and forth, across unit ends, past the end.
TEST(RemoteByteSource, RangesReadEqualTheFileOverOneConnection) {
  // Forty whole units plus 1234 bytes leaves a partial last unit, so reads near the end cross into
  // a short unit.
  const std::string file = Bytes(FetchGrid().UnitStart(40) + 1234, 1);
  LoopbackHttpServer server([&](const Request& r) { return ServeRange(r, file, "\"v1\""); });
  RemoteByteSource source(Quick());
  ASSERT_TRUE(source.Open(server.Url("/course/lesson.mp4.frmv"))) << source.error();
  EXPECT_EQ(source.Size(), file.size());

  std::mt19937 random(7);
  std::uint64_t at = 0;
  for (int i = 0; i < 60; ++i) {
    const auto count = static_cast<std::uint32_t>(1 + random() % 200000);
    // Every fourth read jumps to a random offset; the others continue where the previous read
    // ended.
    if (i % 4 == 3) at = random() % file.size();  // a seek
    const std::string got = Read(source, at, count);
    // Clamps to what is left: at = size - 50 with count 200 expects 50 bytes.
    const std::size_t expected = std::min<std::uint64_t>(count, file.size() - at);
    ASSERT_EQ(got, file.substr(at, expected)) << "at " << at;
    at += expected;
  }
  // A read starting exactly at the end yields nothing.
  EXPECT_EQ(Read(source, file.size(), 10), "");
  EXPECT_EQ(server.connections(), 1);  // kept alive throughout

  const auto requests = server.requests();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const Request& request = requests[i];
    const std::string& range = request.headers.at("range");
    // rfind with position 0 is a prefix test: each Range header must begin with "bytes=".
    ASSERT_EQ(range.rfind("bytes=", 0), 0u);
    // Index 6 is the first character after "bytes="; a '-' there would be a suffix range, which
    // this source must never send.
    ASSERT_NE(range[6], '-') << "a suffix range: " << range;
    const std::uint64_t first = std::stoull(range.substr(6));
    // Every request starts on a unit boundary of the default grid.
    EXPECT_EQ(FetchGrid().UnitStart(FetchGrid().UnitOf(first)), first) << range;
    // Only requests after the first are checked for If-Range carrying the ETag the server sent.
    if (i > 0) {
      EXPECT_EQ(request.headers.at("if-range"), "\"v1\"");
    }
  }
}

TEST(RemoteByteSource, ChunkedFilesAreFetchedOnTheirOwnHeadersGrid) {
  // A licensed header's size follows its course name: the chunks start where it says.
  for (const std::uint32_t version : {2u, 3u}) {
    // The header size written into the file; the expected grid is built from the same value.
    const std::uint64_t header = version == 2 ? 176 : 197;
    const FetchGrid grid(header);
    // Six units of that grid plus 99 bytes, so the last unit is partial.
    std::string file = Bytes(grid.UnitStart(6) + 99, 12);
    // The signature, the version at byte 20 and the header size at byte 24, each written as 4
    // little-endian bytes, make the source see a chunked file and take its grid.
    std::memcpy(file.data(), container::ContainerHeader::kSignature,
                container::ContainerHeader::kSignatureSize);
    container::LittleEndian::Write(reinterpret_cast<std::uint8_t*>(file.data()) + 20, version, 4);
    container::LittleEndian::Write(reinterpret_cast<std::uint8_t*>(file.data()) + 24, header, 4);
    LoopbackHttpServer server([&](const Request& r) { return ServeRange(r, file, "\"v\""); });
    RemoteByteSource source(Quick());
    ASSERT_TRUE(source.Open(server.Url("/f")));
    // Reads go backwards (units 4, 2, 0), each at 5 bytes into the unit, so no read simply
    // continues the previous one.
    for (const std::uint64_t unit : {4ull, 2ull, 0ull}) {
      ASSERT_EQ(Read(source, grid.UnitStart(unit) + 5, 100),
                file.substr(grid.UnitStart(unit) + 5, 100));
    }
    // After the first request, on the default grid, one may complete the first unit of the
    // file's own grid; every other is whole units of it, and no byte is fetched twice.
    const auto requests = server.requests();
    // Starts at 1 to skip the first request, which is made before the file's own grid is known.
    for (std::size_t i = 1; i < requests.size(); ++i) {
      const std::string& range = requests[i].headers.at("range");
      const std::uint64_t first = std::stoull(range.substr(6));
      const std::uint64_t last = std::stoull(range.substr(range.find('-') + 1));
      EXPECT_NE(first, 0u) << version << " " << range;
      // Each request ends on a unit end of the file's grid; only a request starting inside unit 0
      // or at the start of unit 1 may start off a unit boundary.
      EXPECT_EQ(last + 1, grid.UnitStart(grid.UnitOf(first) + 1)) << version << " " << range;
      if (first > grid.UnitStart(1)) {
        EXPECT_EQ(grid.UnitStart(grid.UnitOf(first)), first) << version << " " << range;
      }
    }
    // No byte is fetched twice, so the total can never exceed the file.
    EXPECT_LE(source.bytes_fetched(), file.size());
  }
}

TEST(RemoteByteSource, SequentialReadsFetchAheadInFewRequests) {
  const std::string file = Bytes(FetchGrid().UnitStart(64), 2);
  LoopbackHttpServer server([&](const Request& r) { return ServeRange(r, file, "\"v1\""); });
  RemoteOptions options = Quick();
  // Read-ahead may grow to 16 units per request.
  options.read_ahead_units = 16;
  RemoteByteSource source(options);
  ASSERT_TRUE(source.Open(server.Url("/a")));
  for (std::uint64_t at = 0; at < file.size(); at += 32768) {
    ASSERT_EQ(Read(source, at, 32768), file.substr(at, 32768));
  }
  // 64 units read 32 KiB at a time need at most 9 requests, so each request must cover several
  // units.
  EXPECT_LE(server.requests().size(), 9u);
  // Sequential reading fetches each byte exactly once.
  EXPECT_EQ(source.bytes_fetched(), file.size());

  // A seek that reads a little fetches little: the read-ahead starts again small.
  RemoteByteSource fresh(options);
  ASSERT_TRUE(fresh.Open(server.Url("/a")));
  const std::uint64_t at = FetchGrid().UnitStart(40);
  ASSERT_EQ(Read(fresh, at, 65536), file.substr(at, 65536));
  ASSERT_EQ(Read(fresh, at + 65536, 65536), file.substr(at + 65536, 65536));
  // A fresh source that seeks to unit 40 and reads 128 KiB may fetch at most 5 units: read-ahead
  // restarts small after a seek.
  EXPECT_LE(fresh.bytes_fetched(), 5 * FetchGrid::kUnitBytes);
}

// One viewing opens an address several times: its kind is probed, its password or licence
// checked, and its media read on two threads. The head is fetched once for all of them, over
// one connection; a seek then fetches the units it reads and nothing more, in one request.
TEST(RemoteByteSource, TheOpensOfOneViewingFetchTheHeadOnceAndASeekOnlyWhatItReads) {
  // Same size and different contents, so only the content and the ETag show the replacement.
  const std::string file = Bytes(FetchGrid().UnitStart(40) + 777, 13);
  const std::string replaced = Bytes(file.size(), 14);
  // Written by the test and read inside the server's handler.
  std::atomic<bool> changed{false};
  LoopbackHttpServer server([&](const Request& r) {
    return changed ? ServeRange(r, replaced, "\"two\"") : ServeRange(r, file, "\"one\"");
  });
  const std::string url = server.Url("/course/lesson.mp4.frmv");
  RemoteOptions options = Quick();
  options.share_head = true;
  // Counts the requests whose range starts at byte 0, that is, the head fetches.
  const auto heads_fetched = [&] {
    std::size_t heads = 0;
    for (const Request& request : server.requests()) {
      heads += request.headers.at("range").rfind("bytes=0-", 0) == 0 ? 1u : 0u;
    }
    return heads;
  };

  RemoteOptions first_open = options;
  // fresh_head makes this open ask the server even when a head is on the shelf.
  first_open.fresh_head = true;
  std::string identity;
  {
    // probe fetches the head afresh and, since share_head is set, shelves it; unlock then takes it
    // from the shelf.
    RemoteByteSource probe(first_open), unlock(options);
    for (RemoteByteSource* source : {&probe, &unlock}) {
      ASSERT_TRUE(source->Open(url)) << source->error();
      ASSERT_EQ(Read(*source, 0, 300), file.substr(0, 300));
    }
    identity = probe.identity();
  }  // the probe's connection is kept for the next source opened
  RemoteByteSource reader(options), other_reader(options);
  for (RemoteByteSource* source : {&reader, &other_reader}) {
    ASSERT_TRUE(source->Open(url)) << source->error();
    ASSERT_EQ(Read(*source, 0, 300), file.substr(0, 300));
    EXPECT_EQ(source->identity(), identity);
  }
  // Four opens and their reads cost a single request in all.
  EXPECT_EQ(heads_fetched(), 1u);
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(Read(reader, 0, 65536), file.substr(0, 65536));
  EXPECT_EQ(heads_fetched(), 1u);

  // A read across two units at 90 %: one request for exactly those two.
  const std::size_t before = server.requests().size();
  // A read at 90 % of the file, far from the head already fetched.
  const std::uint64_t at = file.size() * 9 / 10;
  ASSERT_EQ(Read(reader, at, 65536), file.substr(at, 65536));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), before + 1);
  // Every request so far, across all four sources, went over one connection.
  EXPECT_EQ(server.connections(), 1);
  const FetchGrid grid;
  // If the read starts in unit k and ends in unit k+1, the one range expected is
  // bytes=UnitStart(k)-(UnitStart(k+2)-1).
  const std::uint64_t last_unit = grid.UnitOf(at + 65535);
  EXPECT_EQ(requests.back().headers.at("range"),
            "bytes=" + std::to_string(grid.UnitStart(grid.UnitOf(at))) + "-" +
                std::to_string(grid.UnitStart(last_unit + 1) - 1));

  // A file replaced on the server ends the stream of a source that took the shared head, and
  // the next open asks the server afresh instead of taking the old head.
  changed = true;
  container::Status status = 0;
  // other_reader took the shared head, and its first read of unit 20 meets the new ETag.
  Read(other_reader, grid.UnitStart(20), 100, &status);
  EXPECT_NE(status, container::kStatusOk);
  EXPECT_EQ(other_reader.failure(), RemoteFailure::kChanged);
  RemoteByteSource reopened(options);
  ASSERT_TRUE(reopened.Open(url)) << reopened.error();
  EXPECT_EQ(Read(reopened, 0, 1000), replaced.substr(0, 1000));
  // reopened asked the server again rather than reusing the shelved head of the old file.
  EXPECT_EQ(heads_fetched(), 2u);
  // The first open of the next viewing asks the server though a head is on the shelf.
  RemoteByteSource next_viewing(first_open);
  ASSERT_TRUE(next_viewing.Open(url)) << next_viewing.error();
  // A first open of a viewing always asks the server, even with a head on the shelf.
  EXPECT_EQ(heads_fetched(), 3u);
}

TEST(RemoteByteSource, AReadLargerThanTheCacheIsFetchedInPieces) {
  const std::string file = Bytes(FetchGrid().UnitStart(12) + 5, 15);
  LoopbackHttpServer server([&](const Request& r) { return ServeRange(r, file, "\"v\""); });
  RemoteOptions options = Quick();
  // Holds only four units while the file has twelve plus 5 bytes.
  options.cache_units = 4;
  RemoteByteSource source(options);
  ASSERT_TRUE(source.Open(server.Url("/big.srt")));
  // Asks for file.size() bytes from offset 100, so only size - 100 can come back; the read must be
  // served in pieces, each byte fetched once.
  EXPECT_EQ(Read(source, 100, static_cast<std::uint32_t>(file.size())), file.substr(100));
  EXPECT_EQ(source.bytes_fetched(), file.size());
}

TEST(RemoteByteSource, RefusalsAreNamed) {
  struct Case {
    int status;
    RemoteFailure failure;
  };
  // 401, 403 and 404 are refusals that are not retried; 503 is retried up to the attempt bound.
  for (const Case c :
       {Case{401, RemoteFailure::kNotAccessible}, Case{403, RemoteFailure::kNotAccessible},
        Case{404, RemoteFailure::kNotAccessible}, Case{503, RemoteFailure::kUnreachable}}) {
    SCOPED_TRACE(c.status);
    LoopbackHttpServer server([&](const Request&) {
      Reply reply;
      reply.status = c.status;
      reply.body = "<html>no</html>";
      return reply;
    });
    RemoteByteSource source(Quick());
    EXPECT_FALSE(source.Open(server.Url("/x")));
    EXPECT_EQ(source.failure(), c.failure);
    EXPECT_EQ(source.failed_status(), c.status);
    // The error text names the HTTP status.
    EXPECT_NE(source.error().find(std::to_string(c.status)), std::string::npos) << source.error();
    if (c.failure == RemoteFailure::kNotAccessible) {
      EXPECT_NE(source.error().find("远程文件无法访问"), std::string::npos);
      EXPECT_EQ(server.requests().size(), 1u);  // not retried
    } else {
      EXPECT_EQ(server.requests().size(), 3u);  // the bound of tries
    }
  }
}

TEST(RemoteByteSource, AServerWithoutRangesIsRefusedWithoutDownloadingTheFile) {
  // 64 MiB announced; the client must stop reading long before.
  const std::string piece = Bytes(1 << 20, 3);
  // The handler ignores Range and answers 64 repeats of a 1 MiB body, the whole file.
  LoopbackHttpServer server([&](const Request&) {
    Reply reply;
    reply.body = piece;
    reply.repeat = 64;
    return reply;
  });
  RemoteByteSource source(Quick());
  EXPECT_FALSE(source.Open(server.Url("/whole")));
  EXPECT_EQ(source.failure(), RemoteFailure::kNoRanges);
  EXPECT_NE(source.error().find("byte ranges"), std::string::npos);
  // Nothing from a non-range answer counts as fetched.
  EXPECT_LT(source.bytes_fetched(), 1u);
  // The source stops reading well before half of the 64 MiB is sent.
  EXPECT_LT(server.body_bytes_sent(), 32u << 20);
}

TEST(RemoteByteSource, AFileReplacedWhileReadEndsTheStream) {
  const std::string before = Bytes(FetchGrid().UnitStart(8), 4);
  const std::string after = Bytes(FetchGrid().UnitStart(8), 5);
  // An honest server answers the whole new file to If-Range; a careless one ignores If-Range
  // but shows the new ETag; a third keeps the ETag and shows another size.
  enum class Server { kHonoursIfRange, kIgnoresIfRange, kNewSize };
  for (const Server kind : {Server::kHonoursIfRange, Server::kIgnoresIfRange, Server::kNewSize}) {
    SCOPED_TRACE(static_cast<int>(kind));
    std::atomic<bool> replaced{false};
    LoopbackHttpServer server([&](const Request& r) {
      if (!replaced) return ServeRange(r, before, "\"one\"");
      if (kind == Server::kIgnoresIfRange) {
        // Dropping If-Range makes ServeRange answer the asked range of the new file with the new
        // ETag.
        Request plain = r;
        plain.headers.erase("if-range");
        return ServeRange(plain, after, "\"two\"");
      }
      // Same ETag, but the file is one byte longer, so the size is all that shows the change.
      if (kind == Server::kNewSize) return ServeRange(r, after + "x", "\"one\"");
      return ServeRange(r, after, "\"two\"");
    });
    RemoteByteSource source(Quick());
    ASSERT_TRUE(source.Open(server.Url("/f")));
    ASSERT_EQ(Read(source, 0, 1000), before.substr(0, 1000));
    replaced = true;
    container::Status status = 0;
    // Unit 5 lies well past the first read, so the source has to ask the server.
    const std::string got = Read(source, FetchGrid().UnitStart(5), 1000, &status);
    EXPECT_NE(status, container::kStatusOk);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(source.failure(), RemoteFailure::kChanged);
    EXPECT_NE(source.error().find("changed"), std::string::npos);
    // Cached bytes of the old file are not handed out after that either.
    Read(source, 0, 10, &status);
    EXPECT_NE(status, container::kStatusOk);
  }
}

TEST(RemoteByteSource, ADroppedConnectionIsResumedWhereItStopped) {
  const std::string file = Bytes(FetchGrid().UnitStart(4), 6);
  std::atomic<int> drops{0};
  LoopbackHttpServer server([&](const Request& r) {
    Reply reply = ServeRange(r, file, "\"v\"");
    // The first two answers stop mid-chunk.
    if (drops < 2 && reply.status == 206 && reply.body.size() > 1000) {
      ++drops;
      reply.close_after = static_cast<std::int64_t>(reply.body.size() / 3);
    }
    return reply;
  });
  RemoteByteSource source(Quick());
  ASSERT_TRUE(source.Open(server.Url("/f"))) << source.error();
  EXPECT_EQ(Read(source, 0, static_cast<std::uint32_t>(file.size())), file);
  EXPECT_EQ(drops, 2);
  // Each resumed request begins where the bytes stopped, not at the unit again.
  const auto requests = server.requests();
  ASSERT_GE(requests.size(), 2u);
  // The second request must differ from the first: it resumes after the bytes already received.
  EXPECT_NE(requests[1].headers.at("range"), requests[0].headers.at("range"));
  // The bytes received before each drop are kept and not fetched again.
  EXPECT_EQ(source.bytes_fetched(), file.size());
}

TEST(RemoteByteSource, ServerErrorsAreRetriedThenSucceed) {
  const std::string file = Bytes(5000, 7);
  std::atomic<int> failures{0};
  LoopbackHttpServer server([&](const Request& r) {
    // The first two requests get 503; Quick's three attempts let the third succeed.
    if (failures < 2) {
      ++failures;
      Reply reply;
      reply.status = 503;
      return reply;
    }
    return ServeRange(r, file, "\"v\"");
  });
  RemoteByteSource source(Quick());
  ASSERT_TRUE(source.Open(server.Url("/f"))) << source.error();
  EXPECT_EQ(Read(source, 0, 5000), file);
}

TEST(RemoteByteSource, RedirectsAreFollowedWithinTheScheme) {
  const std::string file = Bytes(3000, 8);
  LoopbackHttpServer server([&](const Request& r) {
    if (r.target == "/old") {
      Reply reply;
      reply.status = 302;
      // A relative Location with a percent-encoded query; the follow-up must send it unchanged.
      reply.headers.push_back({"Location", "/new?sig=a%2Fb"});
      return reply;
    }
    if (r.target == "/secure") {
      Reply reply;
      reply.status = 302;
      // A redirect to https changes the scheme and is refused as a bad address.
      reply.headers.push_back({"Location", "https://127.0.0.1:1/elsewhere"});
      return reply;
    }
    return ServeRange(r, file, "\"v\"");
  });
  RemoteByteSource followed(Quick());
  ASSERT_TRUE(followed.Open(server.Url("/old"))) << followed.error();
  EXPECT_EQ(Read(followed, 0, 3000), file);
  EXPECT_EQ(server.requests().back().target, "/new?sig=a%2Fb");

  RemoteByteSource other_scheme(Quick());
  EXPECT_FALSE(other_scheme.Open(server.Url("/secure")));
  EXPECT_EQ(other_scheme.failure(), RemoteFailure::kBadAddress);
}

TEST(RemoteByteSource, APreSignedAddressIsSentAsGiven) {
  const std::string file = Bytes(100, 9);
  LoopbackHttpServer server([&](const Request& r) { return ServeRange(r, file, "\"v\""); });
  // Percent escapes, an empty value and a repeated key; every request must carry this target byte
  // for byte.
  const std::string target =
      "/bucket/a%20b.frmv?X-Amz-Signature=ab%2Bcd%3D&X-Amz-Expires=60&empty=&dup=1&dup=2";
  RemoteByteSource source(Quick());
  ASSERT_TRUE(source.Open(server.Url(target))) << source.error();
  EXPECT_EQ(Read(source, 0, 100), file);
  for (const Request& request : server.requests()) EXPECT_EQ(request.target, target);
}

TEST(RemoteByteSource, ASlowServerIsWaitedForAndASilentOneGivenUp) {
  const std::string file = Bytes(FetchGrid().UnitStart(1) + 100, 10);
  LoopbackHttpServer slow([&](const Request& r) {
    Reply reply = ServeRange(r, file, "\"v\"");
    // 4096-byte pieces with 5 ms pauses: slow but steady, so the read must finish.
    reply.piece = 4096;
    reply.pause = std::chrono::milliseconds(5);
    return reply;
  });
  RemoteByteSource patient(Quick());
  ASSERT_TRUE(patient.Open(slow.Url("/f"))) << patient.error();
  EXPECT_EQ(Read(patient, 0, static_cast<std::uint32_t>(file.size())), file);

  LoopbackHttpServer silent([&](const Request& r) {
    Reply reply = ServeRange(r, file, "\"v\"");
    // 10-byte pieces with 30-second pauses: silent for longer than stall_seconds, so both attempts
    // give up.
    reply.piece = 10;
    reply.pause = std::chrono::milliseconds(30000);
    return reply;
  });
  RemoteOptions options = Quick();
  options.stall_seconds = 1;
  options.attempts = 2;
  RemoteByteSource given_up(options);
  EXPECT_FALSE(given_up.Open(silent.Url("/f")));
  EXPECT_EQ(given_up.failure(), RemoteFailure::kUnreachable);
}

TEST(RemoteByteSource, AnswersThatDoNotFitTheRequestAreRefused) {
  const std::string file = Bytes(FetchGrid().UnitStart(3), 11);
  LoopbackHttpServer server([&](const Request& r) {
    Reply reply = ServeRange(r, file, "\"v\"");
    // Every request with If-Range (the first has none) gets the value of ServeRange's last header
    // overwritten with bytes 0-99 and a matching 100-byte body, a range other than the one asked
    // for.
    if (r.headers.count("if-range") != 0) {
      // Another range than the one asked for.
      reply.headers.back().second = "bytes 0-99/" + std::to_string(file.size());
      reply.body = file.substr(0, 100);
    }
    return reply;
  });
  RemoteByteSource source(Quick());
  ASSERT_TRUE(source.Open(server.Url("/f")));
  container::Status status = 0;
  Read(source, FetchGrid().UnitStart(2), 10, &status);
  EXPECT_NE(status, container::kStatusOk);
  EXPECT_EQ(source.failure(), RemoteFailure::kBadAnswer);

  // An empty file opens with size 0, and reading it returns nothing with kStatusOk.
  LoopbackHttpServer empty([&](const Request& r) { return ServeRange(r, "", "\"e\""); });
  RemoteByteSource nothing(Quick());
  ASSERT_TRUE(nothing.Open(empty.Url("/e"))) << nothing.error();
  EXPECT_EQ(nothing.Size(), 0u);
  EXPECT_EQ(Read(nothing, 0, 10, &status), "");
  EXPECT_EQ(status, container::kStatusOk);
}

TEST(RemoteByteSource, OnlyWebAddressesAreRemote) {
  EXPECT_TRUE(RemoteByteSource::IsRemoteAddress("http://h/a"));
  // The scheme matches regardless of case.
  EXPECT_TRUE(RemoteByteSource::IsRemoteAddress("HTTPS://h/a"));
  EXPECT_FALSE(RemoteByteSource::IsRemoteAddress("ftp://h/a"));
  EXPECT_FALSE(RemoteByteSource::IsRemoteAddress("/home/http://x"));
  // One slash after the colon is not a web address.
  EXPECT_FALSE(RemoteByteSource::IsRemoteAddress("http:/h"));
  RemoteByteSource source(Quick());
  EXPECT_FALSE(source.Open("file:///etc/passwd"));
  EXPECT_EQ(source.failure(), RemoteFailure::kBadAddress);
}

}  // namespace
}  // namespace clip::remote
