// "/player/<NAME>?index": the keyframe index of the current media as JSON, over a real connection.
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/http/tests/server_fixture.h"
#include "player/http/tests/test_client.h"
#include "player/media/decrypting_media_source.h"

namespace clip::http {

using clip::media::decrypting_media_source;
using clip::media::media_test_files;

namespace {

using index_route_test = server_fixture;

// The whole reply, head and body, is compared byte for byte against the server's answer to any
// route it refuses.
const std::string kStock404 =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";

// CLIP_FLV_FIXTURES names the directory of the media fixtures.
std::string fixture(const std::string& name) {
  return std::string(CLIP_FLV_FIXTURES) + "/" + name;
}

// The JSON the route must send for keyframes.flv, written from ffprobe's keyframe list
// (keyframes.expected: "<ms> <position>" lines), not from the code under test.
std::string expected_json() {
  std::ifstream in(fixture("keyframes.expected"));
  std::ostringstream times;
  std::ostringstream positions;
  std::uint32_t ms = 0;
  std::uint64_t position = 0;
  // Pairs are read until extraction fails. first is true only on the first pair, so no comma leads
  // either list.
  for (bool first = true; in >> ms >> position; first = false) {
    // Milliseconds become seconds with up to three decimals and no trailing zeros. For 2040, 1040
    // gives "040", which is cut to "04", giving "2.04". 1500 gives "1.5", and 3000 gives "3".
    times << (first ? "" : ",") << ms / 1000;
    if (ms % 1000 != 0) {
      std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
      times << '.' << fraction.erase(fraction.find_last_not_of('0') + 1);
    }
    positions << (first ? "" : ",") << position;
  }
  // The route's reply must be exactly {"times":[...],"positions":[...]} with no spaces.
  return "{\"times\":[" + times.str() + "],\"positions\":[" + positions.str() + "]}";
}

std::string index_request(const std::string& name) {
  return "GET /player/" + name + "?index HTTP/1.1\r\n\r\n";
}

TEST_F(index_route_test, AnswersTheIndexOfPlainAndProtectedFlvWithExactBytes) {
  const std::string json = expected_json();
  const std::string reply =
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
      std::to_string(json.size()) + "\r\n\r\n" + json;
  const std::vector<std::uint8_t> flv = media_test_files::read_file(fixture("keyframes.flv"));
  // The same bytes are written plain and protected, and both must give the identical reply.
  for (const std::string& path :
       {files_.write_plain("k.flv", flv), files_.write_protected("k.flv.frmv", flv)}) {
    SCOPED_TRACE(path);
    decrypting_media_source* source = register_media(path);
    EXPECT_EQ(exchange(index_request(kMediaName)), reply);
    // Built once: a second request is answered from the kept index.
    EXPECT_EQ(exchange(index_request(kMediaName)), reply);
    EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
    // After both requests the source must be finished and hold no references.
    EXPECT_EQ(source->ref_count(), 0);
  }
}

TEST_F(index_route_test, RefusesMediaWithoutIndexAndNamesThatAreNotCurrent) {
  // An MP4 is current, so its own name with ?index must still be refused.
  register_media(fixture("keyframes.mp4"));
  struct row {
    const char* what;
    std::string request;
  };
  const std::vector<row> rows = {
      {"not FLV", index_request(kMediaName)},
      {"another name", index_request("00000000000000000000000000000000")},
      {"outside /player/", std::string("GET /") + kMediaName + "?index HTTP/1.1\r\n\r\n"},
      {"another query", std::string("GET /player/") + kMediaName + "?indexes HTTP/1.1\r\n\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(exchange(r.request), kStock404);
  }
}

TEST_F(index_route_test, IndexRequestEndsARunningStream) {
  // The fixture padded to a stream that would run for seconds; the scan stops at the padding.
  std::vector<std::uint8_t> media = media_test_files::read_file(fixture("keyframes.flv"));
  // Zero padding makes a stream long enough to still be sending when the index request arrives.
  media.resize(8'000'000);
  decrypting_media_source* source = register_media(files_.write_plain("long.flv", media));
  test_client stream(port());
  stream.send(media_request("0"));
  ASSERT_GE(stream.read_at_least(20'000).size(), 20'000u);

  const std::string json = expected_json();
  EXPECT_EQ(exchange(index_request(kMediaName)),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(json.size()) + "\r\n\r\n" + json);
  const test_client::read_result cut = stream.read_to_end();
  EXPECT_TRUE(cut.closed);
  // The running stream is closed before it has sent all of the media.
  EXPECT_LT(cut.bytes.size(), media.size());
  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
}

}  // namespace

}  // namespace clip::http
