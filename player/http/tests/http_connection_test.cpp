#include "player/http/http_connection.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "container/BinaryFile.h"
#include "container/SealedHeader.h"
#include "container/SealedKey.h"
#include "container/SealedResult.h"
#include "container/SecretBytes.h"
#include "container/Status.h"
#include "player/http/tests/server_fixture.h"
#include "player/http/tests/test_client.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/media_responder.h"
#include "player/media/tests/timed_media.h"

namespace clip::http {

using clip::media::decrypting_media_source;
using clip::media::flv_seek_header;
using clip::media::media_test_files;

namespace {

using connection_test = server_fixture;

const std::string kStock400 =
    "HTTP/1.1 400 Bad Request\r\nContent-Length: 89\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";
const std::string kStock404 =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";
const std::string kPageReply =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 32\r\n"
    "Accept-Ranges: bytes\r\n\r\n<html><body>player</body></html>";

std::string as_string(const std::vector<std::uint8_t>& bytes) {
  return {bytes.begin(), bytes.end()};
}

std::string media_head(const std::string& type, std::uint64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n";
}

TEST_F(connection_test, AnswersOneRequestWithExactBytesAndCloses) {
  struct row {
    std::string request;
    std::string reply;
  };
  const std::vector<row> rows = {
      {"GET /player/player.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kPageReply},
      // Requests under a name other than the loopback's (DNS rebinding) are never answered
      // with a file, a stream or an index.
      {"GET /player/player.html HTTP/1.1\r\nHost: attacker.example\r\n\r\n", kStock400},
      {"GET /player/0123456789ABCDEF0123456789ABCDEF?start=0 HTTP/1.1\r\n"
       "Host: attacker.example:80\r\n\r\n",
       kStock400},
      {"GET /player/0123456789ABCDEF0123456789ABCDEF?index HTTP/1.1\r\n"
       "Host: attacker.example\r\n\r\n",
       kStock400},
      {"GET /player/player.html http/1.1\r\n\r\n", kStock400},
      {"GET /../secret HTTP/1.1\r\n\r\n", kStock400},
      {"GET /missing.html HTTP/1.1\r\n\r\n", kStock404},
      {"GET /player/00000000000000000000000000000000?start=0 HTTP/1.1\r\n\r\n", kStock404},
      // Bytes after the request (a body, a second request) are ignored.
      {"GET /player/player.html HTTP/1.1\r\n\r\nGET /missing.html HTTP/1.1\r\n\r\nxyz", kPageReply},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.request);
    EXPECT_EQ(exchange(r.request), r.reply);
  }
}

TEST_F(connection_test, RequestInManySmallPiecesGetsTheSameReply) {
  const std::string request = "GET /player/player.html HTTP/1.1\r\nUser-Agent: t\r\n\r\n";
  test_client client(port());
  for (std::size_t at = 0; at < request.size(); at += 3) {
    client.send(request.substr(at, 3));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  const test_client::read_result result = client.read_to_end();
  EXPECT_TRUE(result.closed);
  EXPECT_EQ(result.bytes, kPageReply);
}

TEST_F(connection_test, IncompleteRequestIsClosedAfterTheRequestTimeout) {
  server_->stop();
  server_ = std::make_unique<loopback_server>("127.0.0.1", "0", doc_root_);
  server_->set_request_timeout(std::chrono::milliseconds(300));
  server_->run();

  // Taken before connecting: each connection's clock starts later, when it is accepted.
  const auto started = std::chrono::steady_clock::now();
  test_client silent(port());
  test_client partial(port());
  partial.send("GET /player/player.html HT");
  for (test_client* client : {&silent, &partial}) {
    const test_client::read_result result = client->read_to_end(std::chrono::seconds(10));
    EXPECT_TRUE(result.closed);
    EXPECT_EQ(result.bytes, "");
  }
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(250));
  // A complete request is still answered normally by the same server.
  EXPECT_EQ(exchange("GET /player/player.html HTTP/1.1\r\n\r\n"), kPageReply);
}

// A static file longer than what the socket buffers of both ends together can hold.
constexpr std::size_t kLongFileBytes = 64'000'000;

// True while any descriptor of this process (the server's included) is open on path.
bool holds_open(const std::string& path) {
  const std::filesystem::path wanted = std::filesystem::canonical(path);
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    if (std::filesystem::read_symlink(entry.path(), error) == wanted) return true;
  }
  return false;
}

// A static file far larger than one piece arrives whole and byte-exact.
TEST_F(connection_test, LongStaticFileIsSentWhole) {
  const std::vector<std::uint8_t> bytes = media_test_files::random_bytes(3'000'000, 31);
  files_.write_plain("long.bin", bytes);
  const http_response response =
      split_response(exchange("GET /long.bin HTTP/1.1\r\nHost: localhost\r\n\r\n"));
  EXPECT_EQ(response.head,
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 3000000\r\n"
            "Accept-Ranges: bytes\r\n");
  EXPECT_TRUE(response.body == as_string(bytes));
}

// A client that asks for a long file and never reads it is closed after the reply timeout,
// and the file with it.
TEST_F(connection_test, StaticReplyThatMakesNoProgressIsClosed) {
  server_->stop();
  server_ = std::make_unique<loopback_server>("127.0.0.1", "0", doc_root_);
  server_->set_reply_timeout(std::chrono::milliseconds(300));
  server_->run();
  // Larger than anything the socket buffers on both sides can take in.
  const std::string path = files_.write_plain("stalled.bin", {});
  std::filesystem::resize_file(path, kLongFileBytes);

  test_client client(port());
  client.send("GET /stalled.bin HTTP/1.1\r\n\r\n");
  // The reply has begun; from now on the client takes nothing until the server gave up.
  std::string received = client.read_at_least(1);
  EXPECT_TRUE(wait_until([&] { return !holds_open(path); }));
  const test_client::read_result result = client.read_to_end();
  EXPECT_TRUE(result.closed);
  received += result.bytes;
  const http_response response = split_response(received);
  EXPECT_NE(response.head.find("Content-Length: 64000000\r\n"), std::string::npos);
  EXPECT_LT(response.body.size(), kLongFileBytes);
}

// A file that ends early while its reply is under way: the connection ends without the
// missing bytes, so the client sees a short body, never a complete-looking reply.
TEST_F(connection_test, StaticFileCutShortMidReplyEndsTheConnection) {
  std::vector<std::uint8_t> bytes(kLongFileBytes);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  const std::string path = files_.write_plain("cut.bin", bytes);
  test_client client(port());
  client.send("GET /cut.bin HTTP/1.1\r\n\r\n");
  std::string received = client.read_at_least(1'000'000);
  ASSERT_GE(received.size(), 1'000'000u);
  std::filesystem::resize_file(path, 2'000'000);
  const test_client::read_result rest = client.read_to_end();
  EXPECT_TRUE(rest.closed);
  received += rest.bytes;
  const http_response response = split_response(received);
  EXPECT_NE(response.head.find("Content-Length: 64000000\r\n"), std::string::npos);
  EXPECT_LT(response.body.size(), bytes.size());
  EXPECT_TRUE(response.body == as_string(bytes).substr(0, response.body.size()));
}

// Media at start 0 is the plain media; at start s it is the seek header and media from s.
TEST_F(connection_test, StreamsProtectedAndPlainMediaFromAnyStart) {
  const std::vector<std::uint8_t> media = media_test_files::random_bytes(60000, 11);
  const std::string header(flv_seek_header.begin(), flv_seek_header.end());
  struct row {
    std::string file;
    std::string type;
  };
  for (const row& r : std::vector<row>{{"movie.flv.frmv", "video/x-flv"},
                                       {"movie.flv", "video/x-flv"},
                                       {"movie.mp4", "video/mp4"},
                                       // The page's own types never label media.
                                       {"movie.json", "video/x-flv"},
                                       {"movie.js", "video/x-flv"}}) {
    const std::string path = r.file.ends_with(".frmv") ? files_.write_protected(r.file, media)
                                                       : files_.write_plain(r.file, media);
    decrypting_media_source* source = register_media(path);
    for (const std::uint64_t start : {0u, 1000u, 59999u}) {
      SCOPED_TRACE(r.file + " from " + std::to_string(start));
      const std::string expected_body =
          start == 0 ? as_string(media)
                     : header + as_string(media).substr(static_cast<std::size_t>(start));
      test_client client(port());
      const auto sent = std::chrono::steady_clock::now();
      client.send(media_request(std::to_string(start)));
      const test_client::read_result result = client.read_to_end();
      const auto elapsed = std::chrono::steady_clock::now() - sent;
      EXPECT_TRUE(result.closed) << "the stream ends with the connection";
      const http_response response = split_response(result.bytes);
      EXPECT_EQ(response.head, media_head(r.type, expected_body.size()));
      EXPECT_TRUE(response.body == expected_body);
      // Writes of at most 16384 bytes, at least 5 ms apart: a lower bound on the stream's
      // duration that holds however late the client gets to read.
      const std::size_t writes = (expected_body.size() + 16383u) / 16384u;
      EXPECT_GE(elapsed, std::chrono::milliseconds(5) * static_cast<int>(writes - 1));
      EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
      EXPECT_EQ(source->ref_count(), 0);
    }
  }
}

// Media whose header gives a rate above half the written pace arrives at twice that rate; slower
// media keeps the written pace, its writes at least 5 ms apart.
TEST_F(connection_test, FastMediaArrivesAtTwiceItsRateAndSlowMediaAtTheWrittenPace) {
  {
    SCOPED_TRACE("fast: 2 MB/s");
    register_media(files_.write_plain("fast.mp4", media::timed_mp4(24'000'000, 12'000, 3)));
    test_client client(port());
    client.send(media_request("0"));
    ASSERT_FALSE(client.read_at_least(1).empty());
    const std::size_t in_three_seconds =
        client.read_at_least(24'000'000, std::chrono::seconds(3)).size();
    EXPECT_GE(in_three_seconds, 2 * 2'000'000u * 3);
  }
  {
    SCOPED_TRACE("slow: 0.3 MB/s");
    const std::vector<std::uint8_t> media = media::timed_mp4(1'200'000, 4'000, 4);
    register_media(files_.write_plain("slow.mp4", media));
    test_client client(port());
    const auto sent = std::chrono::steady_clock::now();
    client.send(media_request("0"));
    const test_client::read_result result = client.read_to_end();
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    EXPECT_TRUE(split_response(result.bytes).body == as_string(media));
    const std::size_t writes = (media.size() + 16383u) / 16384u;
    EXPECT_GE(elapsed, std::chrono::milliseconds(5) * static_cast<int>(writes - 1));
  }
}

// A media request with one byte range gets exactly those bytes of the stream a plain request
// would get, as a paced stream that ends with the connection; anything else is answered whole.
TEST_F(connection_test, ByteRangesOfMediaAreAnsweredWithThoseBytes) {
  const std::vector<std::uint8_t> media = media_test_files::random_bytes(60000, 12);
  const std::string plain = as_string(media);
  const std::string seek_stream =
      std::string(flv_seek_header.begin(), flv_seek_header.end()) + plain.substr(1000);
  const std::string ok_head = media_head("video/x-flv", 60000);
  struct row {
    const char* what;
    std::string start;
    std::string range_headers;
    std::string head;
    std::string body;
  };
  const auto partial = [](std::uint64_t first, std::uint64_t last, std::uint64_t length) {
    return "HTTP/1.1 206 Partial Content\r\nContent-Type: video/x-flv\r\nContent-Length: " +
           std::to_string(last - first + 1) + "\r\nAccept-Ranges: bytes\r\nContent-Range: bytes " +
           std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(length) +
           "\r\n";
  };
  const std::vector<row> rows = {
      {"start-end", "0", "Range: bytes=1000-1999\r\n", partial(1000, 1999, 60000),
       plain.substr(1000, 1000)},
      {"start to the end", "0", "Range: bytes=40000-\r\n", partial(40000, 59999, 60000),
       plain.substr(40000)},
      {"suffix", "0", "Range: bytes=-100\r\n", partial(59900, 59999, 60000), plain.substr(59900)},
      {"end beyond the length", "0", "Range: bytes=59990-70000\r\n", partial(59990, 59999, 60000),
       plain.substr(59990)},
      {"of a seek, across its header", "1000", "Range: bytes=5-20\r\n",
       partial(5, 20, seek_stream.size()), seek_stream.substr(5, 16)},
      {"several ranges", "0", "Range: bytes=0-9,20-29\r\n", ok_head, plain},
      {"malformed", "0", "Range: bytes=9-1\r\n", ok_head, plain},
      {"another unit", "0", "Range: items=0-9\r\n", ok_head, plain},
      {"two Range headers", "0", "Range: bytes=0-9\r\nRange: bytes=5-9\r\n", ok_head, plain},
  };
  for (const bool is_protected : {false, true}) {
    register_media(is_protected ? files_.write_protected("range.flv.frmv", media)
                                : files_.write_plain("range.flv", media));
    for (const row& r : rows) {
      SCOPED_TRACE(std::string(r.what) + (is_protected ? ", protected" : ", plain"));
      test_client client(port());
      client.send(std::string("GET /player/") + kMediaName + "?start=" + r.start +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + r.range_headers + "\r\n");
      const test_client::read_result result = client.read_to_end();
      EXPECT_TRUE(result.closed);
      const http_response response = split_response(result.bytes);
      EXPECT_EQ(response.head, r.head);
      EXPECT_TRUE(response.body == r.body);
    }
  }
  // Past the end: nothing of the media, and the length it has.
  const http_response past =
      split_response(exchange(std::string("GET /player/") + kMediaName +
                              "?start=0 HTTP/1.1\r\nRange: bytes=60000-\r\n\r\n"));
  EXPECT_EQ(past.head.substr(0, past.head.find("\r\n")), "HTTP/1.1 416 Range Not Satisfiable");
  EXPECT_NE(past.head.find("\r\nContent-Range: bytes */60000\r\n"), std::string::npos);
  EXPECT_NE(past.body.find("<h1>416 Range Not Satisfiable</h1>"), std::string::npos);
}

// A media request from the first byte of MP4 names the video codec, read from the movie box
// wherever that lies, so that the page can ask its engine before anything plays; seeks, byte
// ranges and other media name none.
TEST_F(connection_test, MediaFromItsStartNamesTheVideoCodecOfItsMovie) {
  // ftyp (32 bytes), moov (3674), then free and mdat: moved last, the movie box follows the data.
  const std::vector<std::uint8_t> movie_first =
      media_test_files::read_file(std::string(CLIP_FLV_FIXTURES) + "/keyframes.mp4");
  ASSERT_GT(movie_first.size(), 3714u);
  ASSERT_EQ(as_string(movie_first).substr(36, 4), "moov");
  ASSERT_EQ(as_string(movie_first).substr(3710, 4), "free");
  std::vector<std::uint8_t> movie_last(movie_first.begin(), movie_first.begin() + 32);
  movie_last.insert(movie_last.end(), movie_first.begin() + 3706, movie_first.end());
  movie_last.insert(movie_last.end(), movie_first.begin() + 32, movie_first.begin() + 3706);
  const std::string plain_request = "?start=0 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  struct row {
    const char* what;
    std::string path;
    std::string request;
    bool named;
  };
  const std::vector<row> rows = {
      {"movie first", files_.write_protected("first.mp4.frmv", movie_first), plain_request, true},
      {"movie last", files_.write_protected("last.mp4.frmv", movie_last), plain_request, true},
      {"movie last, plain file", files_.write_plain("last.mp4", movie_last), plain_request, true},
      {"a seek", files_.write_plain("seek.mp4", movie_last),
       "?start=1000 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", false},
      {"a byte range", files_.write_plain("range.mp4", movie_last),
       "?start=0 HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=0-99\r\n\r\n", false},
      {"other media",
       files_.write_protected("clip.flv.frmv", media_test_files::random_bytes(5000, 14)),
       plain_request, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    register_media(r.path);
    const http_response response =
        split_response(exchange(std::string("GET /player/") + kMediaName + r.request));
    EXPECT_EQ(response.head.find("\r\nX-Video-Codec: avc1.640009\r\n") != std::string::npos,
              r.named)
        << response.head;
  }
}

// A password-sealed file with a damaged chunk: a stream from before the chunk carries every byte
// up to it and ends there; a request that starts inside it is refused with 422, not 404, and
// the chunks after it still stream.
TEST_F(connection_test, SealedMediaDamagedWhereARequestStartsIsRefusedWith422) {
  constexpr std::uint64_t kChunk = container::SealedHeader::kChunkSize;
  const std::vector<std::uint8_t> media = media_test_files::random_bytes(3 * kChunk + 777, 13);
  const std::string plain = as_string(media);
  const std::string header(flv_seek_header.begin(), flv_seek_header.end());
  std::vector<std::uint8_t> file =
      media_test_files::read_file(files_.write_sealed("intact.flv.frmv", media, "pw"));
  file[container::SealedHeader::ChunkFileOffset(2) + 5] ^= 0x20;
  const std::string path = files_.write_plain("damaged.flv.frmv", file);
  auto key = std::make_shared<container::SealedKey>();
  {
    container::BinaryFile opened;
    ASSERT_EQ(opened.Open(path, false), container::kStatusOk);
    ASSERT_EQ(container::SealedKey::Unlock(opened, container::SecretBytes(std::string("pw")),
                                           key.get()),
              container::SealedResult::kOk);
  }
  registry_.set_current_media(kMediaName, path, key);
  decrypting_media_source* source = registry_.acquire(std::string("\\player\\") + kMediaName);
  ASSERT_NE(source, nullptr);
  registry_.release(source);

  const std::string damaged_start = std::to_string(2 * kChunk);
  const std::string refused = "HTTP/1.1 422 Unprocessable Content";
  struct row {
    std::string start;
    std::string range_header;
    std::string status_line;
    std::string body;  // of a 200 or 206 reply
  };
  const std::vector<row> rows = {
      {"0", "", "HTTP/1.1 200 OK", plain.substr(0, 2 * kChunk)},
      // Reads that straddle the chunk boundary still deliver the bytes before it.
      {"1000", "", "HTTP/1.1 200 OK", header + plain.substr(1000, 2 * kChunk - 1000)},
      {damaged_start, "", refused, ""},
      {std::to_string(2 * kChunk + 500), "", refused, ""},
      {"0", "Range: bytes=" + damaged_start + "-\r\n", refused, ""},
      {"0", "Range: bytes=" + std::to_string(2 * kChunk - 10) + "-\r\n",
       "HTTP/1.1 206 Partial Content", plain.substr(2 * kChunk - 10, 10)},
      // Only the seek header is asked for: nothing damaged is sent.
      {damaged_start, "Range: bytes=0-12\r\n", "HTTP/1.1 206 Partial Content", header},
      {std::to_string(3 * kChunk), "", "HTTP/1.1 200 OK", header + plain.substr(3 * kChunk)},
  };
  for (const row& r : rows) {
    SCOPED_TRACE("from " + r.start + " " + r.range_header);
    test_client client(port());
    client.send(std::string("GET /player/") + kMediaName + "?start=" + r.start +
                " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + r.range_header + "\r\n");
    const test_client::read_result result = client.read_to_end();
    EXPECT_TRUE(result.closed);
    const http_response response = split_response(result.bytes);
    EXPECT_EQ(response.head.substr(0, response.head.find("\r\n")), r.status_line);
    if (r.status_line == refused) {
      EXPECT_NE(response.body.find("<h1>422 Unprocessable Content</h1>"), std::string::npos);
    } else {
      EXPECT_TRUE(response.body == r.body) << response.body.size() << " bytes";
    }
  }
  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  EXPECT_EQ(source->ref_count(), 0);
}

// The engine's own playback cannot read the 422 that refuses its request to go on past a damaged
// chunk; the page asks afterwards whether the media met one.
TEST_F(connection_test, DamageQuerySaysWhetherReadingTheMediaMetADamagedChunk) {
  constexpr std::uint64_t kChunk = container::SealedHeader::kChunkSize;
  const std::vector<std::uint8_t> media = media_test_files::random_bytes(2 * kChunk + 99, 17);
  const std::string intact = files_.write_sealed("intact.mp4.frmv", media, "pw");
  std::vector<std::uint8_t> file = media_test_files::read_file(intact);
  file[container::SealedHeader::ChunkFileOffset(1) + 9] ^= 0x04;
  const std::string damaged = files_.write_plain("damaged.mp4.frmv", file);
  const auto play = [&](const std::string& path) {
    auto key = std::make_shared<container::SealedKey>();
    container::BinaryFile opened;
    EXPECT_EQ(opened.Open(path, false), container::kStatusOk);
    EXPECT_EQ(
        container::SealedKey::Unlock(opened, container::SecretBytes(std::string("pw")), key.get()),
        container::SealedResult::kOk);
    registry_.set_current_media(kMediaName, path, key);
  };
  const auto status_of = [&](const std::string& name) {
    const std::string reply =
        exchange("GET /player/" + name + "?damaged HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return reply.substr(0, reply.find("\r\n"));
  };
  const std::string no_damage = "HTTP/1.1 204 No Content";
  const std::string damage = "HTTP/1.1 422 Unprocessable Content";

  play(damaged);
  // Nothing read yet: nothing known to be damaged.
  EXPECT_EQ(status_of(kMediaName), no_damage);
  const http_response cut = split_response(exchange(media_request("0")));
  EXPECT_EQ(cut.body.size(), kChunk);
  EXPECT_EQ(status_of(kMediaName), damage);
  // The answer holds for as long as the file does: asking is no read of its own.
  EXPECT_EQ(status_of(kMediaName), damage);
  for (const std::string other : {"00000000000000000000000000000000", "a%2F..%2Fb", ""}) {
    EXPECT_EQ(status_of(other), "HTTP/1.1 404 Not Found") << other;
  }

  play(intact);
  EXPECT_EQ(split_response(exchange(media_request("0"))).body, as_string(media));
  EXPECT_EQ(status_of(kMediaName), no_damage);
}

// Streams without media bytes announce what they really send and end normally.
TEST_F(connection_test, StreamWithNothingToSendEndsAtOnce) {
  const std::string header(flv_seek_header.begin(), flv_seek_header.end());
  struct row {
    std::size_t media_size;
    std::string start;
    std::string body;
  };
  const std::vector<row> rows = {
      {0, "0", ""},        {0, "5", header}, {500, "500", header}, {500, "100000", header},
      {500, "-5", header},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::to_string(r.media_size) + " from " + r.start);
    decrypting_media_source* source =
        register_media(files_.write_plain("clip" + std::to_string(r.media_size) + ".flv",
                                          media_test_files::random_bytes(r.media_size, 5)));
    const http_response response = split_response(exchange(media_request(r.start)));
    EXPECT_EQ(response.head, media_head("video/x-flv", r.body.size()));
    EXPECT_EQ(response.body, r.body);
    EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  }
}

TEST_F(connection_test, FileThatShrinksMidStreamEndsTheConnection) {
  const std::string path =
      files_.write_plain("shrinking.flv", media_test_files::random_bytes(2'000'000, 9));
  decrypting_media_source* source = register_media(path);
  test_client client(port());
  client.send(media_request("0"));
  ASSERT_GE(client.read_at_least(100'000).size(), 100'000u);
  std::filesystem::resize_file(path, 50'000);
  const test_client::read_result rest = client.read_to_end();
  EXPECT_TRUE(rest.closed) << "a read that delivers nothing ends the stream";
  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  EXPECT_EQ(source->ref_count(), 0);
}

TEST_F(connection_test, ClientClosingMidStreamReleasesTheSource) {
  decrypting_media_source* source =
      register_media(files_.write_plain("long.flv", media_test_files::random_bytes(8'000'000, 4)));
  {
    test_client client(port());
    client.send(media_request("1000"));
    ASSERT_GE(client.read_at_least(40'000).size(), 40'000u);
    EXPECT_FALSE(source->is_finished());
  }
  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  EXPECT_EQ(source->ref_count(), 0);
}

}  // namespace

}  // namespace clip::http
