// "/player/<NAME>?subtitles=<i>": the subtitle tracks of the current media, over a real
// connection; nothing else answers on this route.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/http/tests/server_fixture.h"

namespace clip::http {

namespace {

using subtitle_route_test = server_fixture;

// Every refusal on this route must match these exact bytes, so a reply never shows which rule
// refused it.
const std::string kStock404 =
    "HTTP/1.1 404 Not Found\r\nContent-Length: 85\r\nContent-Type: text/html\r\n\r\n"
    "<html><head><title>Not Found</title></head><body><h1>404 Not Found</h1></body></html>";

// Contains non-ASCII text, to check that the body is sent unchanged as UTF-8 bytes.
const std::string kFirst = "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n你好\n";
const std::string kSecond = "WEBVTT\n\n00:00:03.000 --> 00:00:04.000\nhello\n";

std::string subtitle_request(const std::string& name, const std::string& index) {
  return "GET /player/" + name + "?subtitles=" + index + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Content-Length counts bytes, not characters: each of the two Chinese characters in kFirst adds
// three.
std::string ok_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/vtt; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body;
}

TEST_F(subtitle_route_test, AnswersTheTracksOfTheCurrentNameOnly) {
  // The file's content does not matter here; media must be current for its subtitles to be kept.
  register_media(files_.write_plain("a.flv", std::vector<std::uint8_t>(1000, 1)));
  registry_.set_current_subtitles(kMediaName, {std::make_shared<const std::string>(kFirst),
                                               std::make_shared<const std::string>(kSecond)});
  // A subtitle file that lies in the served folder is still not reachable through the route.
  std::ofstream(doc_root_ + "/player/a.srt") << "1\n00:00:01,000 --> 00:00:02,000\nx\n";

  EXPECT_EQ(exchange(subtitle_request(kMediaName, "0")), ok_reply(kFirst));
  EXPECT_EQ(exchange(subtitle_request(kMediaName, "1")), ok_reply(kSecond));
  // "%31" is unescaped to "1" before the index is read, so it answers with the second track.
  EXPECT_EQ(exchange(subtitle_request(kMediaName, "%31")), ok_reply(kSecond));
  struct row {
    const char* what;
    std::string request;
  };
  // Only the exact current name with a short decimal index inside the track count is answered:
  // "0000", "-1", an empty index, another name, a served file's name and a name reached through
  // "x/../" are all refused.
  const std::vector<row> rows = {
      {"index out of range", subtitle_request(kMediaName, "2")},
      {"index too long", subtitle_request(kMediaName, "0000")},
      {"index not a number", subtitle_request(kMediaName, "-1")},
      {"no index", subtitle_request(kMediaName, "")},
      {"another name", subtitle_request("00000000000000000000000000000000", "0")},
      {"a file of the folder", subtitle_request("a.srt", "0")},
      {"a path", subtitle_request(std::string("x/../") + kMediaName, "0")},
      {"outside /player/", std::string("GET /") + kMediaName + "?subtitles=0 HTTP/1.1\r\n\r\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(exchange(r.request), kStock404);
  }
}

std::string list_request(const std::string& name) {
  return "GET /player/" + name + "?subtitles HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// For a page that no program tells of the tracks: their list, as the program would pass it.
TEST_F(subtitle_route_test, ListsTheTracksOfTheCurrentNameWhenGivenTheirList) {
  register_media(files_.write_plain("a.flv", std::vector<std::uint8_t>(1000, 1)));
  registry_.set_current_subtitles(kMediaName, {std::make_shared<const std::string>(kFirst)});
  // Tracks without a list: the list route stays refused until a list is given.
  EXPECT_EQ(exchange(list_request(kMediaName)), kStock404);

  const std::string list = R"({"tracks":["中文"]})";
  registry_.set_current_subtitles(kMediaName, {std::make_shared<const std::string>(kFirst)}, list);
  EXPECT_EQ(exchange(list_request(kMediaName)),
            "HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Content-Length: " +
                std::to_string(list.size()) + "\r\nCache-Control: no-store\r\n\r\n" + list);
  // Setting a list leaves the tracks in place, so index 0 is still answered.
  EXPECT_EQ(exchange(subtitle_request(kMediaName, "0")), ok_reply(kFirst));
  EXPECT_EQ(exchange(list_request("00000000000000000000000000000000")), kStock404);
  EXPECT_EQ(exchange(list_request(std::string("x/../") + kMediaName)), kStock404);

  // Making another media current drops the old name's list, and the new name has none of its own.
  registry_.set_current_media("FEDCBA9876543210FEDCBA9876543210", files_.write_plain("b.flv", {}));
  EXPECT_EQ(exchange(list_request(kMediaName)), kStock404);
  EXPECT_EQ(exchange(list_request("FEDCBA9876543210FEDCBA9876543210")), kStock404);
}

TEST_F(subtitle_route_test, ANewMediaDropsTheTracksOfTheLastAndTakesNoneForAStaleName) {
  register_media(files_.write_plain("a.flv", std::vector<std::uint8_t>(1000, 1)));
  registry_.set_current_subtitles(kMediaName, {std::make_shared<const std::string>(kFirst)});
  registry_.set_current_media("FEDCBA9876543210FEDCBA9876543210", files_.write_plain("b.flv", {}));
  // Tracks found for the old name arrive late: they are not kept for the new one.
  registry_.set_current_subtitles(kMediaName, {std::make_shared<const std::string>(kFirst)});
  // The late call did not restore the old name's tracks.
  EXPECT_EQ(exchange(subtitle_request(kMediaName, "0")), kStock404);
  // Nor were they given to the name that is now current.
  EXPECT_EQ(exchange(subtitle_request("FEDCBA9876543210FEDCBA9876543210", "0")), kStock404);
}

}  // namespace

}  // namespace clip::http
