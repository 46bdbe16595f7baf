// What each request is routed to, decided without a socket.
#include "player/http/request_router.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "player/http/file_request_handler.h"
#include "player/media/media_registry.h"
#include "player/media/tests/media_test_files.h"

namespace clip::http {

namespace {

// The only name registered as current media, so only this name's /player/ routes find subtitles
// and damage state.
constexpr const char* kName = "0123456789abcdef0123456789abcdef";

class request_router_test : public testing::Test {
 protected:
  // handler_ is declared after files_, so files_ is built first and path_of can be called here.
  // Reordering these members would call it on an object not yet constructed.
  request_router_test() : handler_(files_.path_of("")) {
    files_.write_plain("index.html", {'<', 'p', '>'});
    registry_.set_current_media(kName, files_.write_plain("clip.flv", {'F', 'L', 'V', 1}));
    // Passing a track list as well makes the "?subtitles" list route answer with 200 rather than
    // 404.
    registry_.set_current_subtitles(kName, {std::make_shared<const std::string>("WEBVTT\n")},
                                    R"({"tracks": ["默认"]})");
    // Saves the global and restores it in the destructor, so a test that runs later never sees a
    // registry that has already been destroyed.
    previous_ = media::g_mediaRegistry;
    media::g_mediaRegistry = &registry_;
  }
  ~request_router_test() override { media::g_mediaRegistry = previous_; }

  // parsed stands for the parser's verdict, so a bad request can be routed without sending
  // malformed bytes.
  routed_request route(const std::string& method, const std::string& uri,
                       const std::string& host = "127.0.0.1",
                       parse_result parsed = parse_result::good) const {
    http_request request;
    request.method = method;
    request.uri = uri;
    request.headers = {{"Host", host}};
    // A new router for each call, so no state carries over from one row to the next.
    return request_router(handler_).route(parsed, request);
  }

  media::media_test_files files_;
  media::media_registry registry_;
  media::media_registry* previous_ = nullptr;
  file_request_handler handler_;
};

// Every row is answered at once as a ready_reply. The Host check comes before any route:
// example.com is refused even on the subtitle route, while "localhost:881" and "[::1]" are
// accepted. The method is never checked, as the DELETE and POST rows show.
TEST_F(request_router_test, AnswersAtOnceWhatNeedsNoStream) {
  const std::string player = std::string("/player/") + kName;
  struct row {
    const char* what;
    std::string method;
    std::string uri;
    std::string host;
    parse_result parsed;
    answered_by by;
    status_code status;
  };
  const std::vector<row> rows = {
      {"bad request", "GET", "/index.html", "127.0.0.1", parse_result::bad, answered_by::refusal,
       status_code::bad_request},
      {"another site's host", "GET", "/index.html", "example.com", parse_result::good,
       answered_by::refusal, status_code::bad_request},
      {"a host before any route", "GET", player + "?subtitles=0", "example.com", parse_result::good,
       answered_by::refusal, status_code::bad_request},
      {"a file", "GET", "/index.html", "localhost:881", parse_result::good, answered_by::file,
       status_code::ok},
      {"the method is not looked at", "DELETE", "/", "127.0.0.1", parse_result::good,
       answered_by::file, status_code::ok},
      {"a missing file", "GET", "/none.js", "127.0.0.1", parse_result::good, answered_by::file,
       status_code::not_found},
      {"a path out of the root", "GET", "/../x", "127.0.0.1", parse_result::good, answered_by::file,
       status_code::bad_request},
      {"a subtitle track", "GET", player + "?subtitles=0", "127.0.0.1", parse_result::good,
       answered_by::subtitles, status_code::ok},
      {"a track there is not", "GET", player + "?subtitles=1", "127.0.0.1", parse_result::good,
       answered_by::subtitles, status_code::not_found},
      {"the list of tracks", "POST", player + "?subtitles", "127.0.0.1", parse_result::good,
       answered_by::subtitle_list, status_code::ok},
      {"the damage query", "GET", player + "?damaged", "[::1]", parse_result::good,
       answered_by::damage, status_code::no_content},
      {"the damage query of another name", "GET", "/player/x?damaged", "127.0.0.1",
       parse_result::good, answered_by::damage, status_code::not_found},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const routed_request routed = route(r.method, r.uri, r.host, r.parsed);
    // A null pointer here means the request was routed to a stream or an index instead.
    const auto* ready = std::get_if<ready_reply>(&routed);
    ASSERT_NE(ready, nullptr);
    EXPECT_EQ(ready->by, r.by);
    EXPECT_EQ(ready->reply.status, r.status);
  }
}

// Streams and indexes are returned for any name under /player/. "a.flv" is not the registered
// name, so the router does not look the name up on these routes.
TEST_F(request_router_test, HandsStreamsAndIndexesBackWithTheirPathAndStart) {
  struct row {
    const char* what;
    std::string uri;
    std::string path;
    std::int64_t start;  // -1: a keyframe index request
  };
  // Traces of start: "%35" is unescaped to "5" before it is parsed; "x" has no digits and gives 0;
  // "&end=99" is ignored.
  const std::vector<row> rows = {
      {"from the start", "/player/a.flv?start=0", "/player/a.flv", 0},
      {"from an offset", "/player/a.flv?start=1234&end=99", "/player/a.flv", 1234},
      {"escaped", "/player/a%20b.flv?start=%35", "/player/a b.flv", 5},
      {"no digits", "/player/a.flv?start=x", "/player/a.flv", 0},
      {"the keyframe index", "/player/a.flv?index", "/player/a.flv", -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const routed_request routed = route("GET", r.uri);
    // A negative start in a row marks a keyframe index request, which has a path but no start
    // offset.
    if (r.start < 0) {
      const auto* index = std::get_if<keyframe_index>(&routed);
      ASSERT_NE(index, nullptr);
      EXPECT_EQ(index->path, r.path);
      continue;
    }
    const auto* stream = std::get_if<media_stream>(&routed);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->path, r.path);
    // stream->start is unsigned, so the row's non-negative value is cast before it is compared.
    EXPECT_EQ(stream->start, static_cast<std::uint64_t>(r.start));
  }
}

}  // namespace

}  // namespace clip::http
