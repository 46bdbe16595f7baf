/*
 * Tests the Range header handling. parse resolves one header value against a body length into a
 * partial, unsatisfiable or whole verdict. of_request decides from the request's headers whether a
 * range applies at all, and content_range formats the matching header. Table rows pair each input
 * with the expected verdict and, for partial, the inclusive bounds.
 */
#include "player/http/byte_range.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace clip::http {

namespace {

using verdict = byte_range::verdict;

TEST(ByteRange, OneRangeIsResolvedAgainstTheLength) {
  struct row {
    const char* value;
    std::uint64_t length;
    verdict outcome;
    std::uint64_t first;
    std::uint64_t last;
  };
  // Bounds are inclusive and clipped to length - 1, and a suffix "-n" takes the last n bytes, so
  // "-500" of 5000 gives 4500 to 4999. A well-formed range starting at or past the end, or any
  // range of an empty body, is unsatisfiable. Anything the parser does not accept, several ranges
  // included, falls back to the whole body.
  const std::vector<row> rows = {
      {"bytes=1000-1999", 5000, verdict::partial, 1000, 1999},
      {"bytes=1000-", 5000, verdict::partial, 1000, 4999},
      {"bytes=0-0", 5000, verdict::partial, 0, 0},
      {"bytes=4999-99999", 5000, verdict::partial, 4999, 4999},  // the end is cut to the length
      {"bytes=-500", 5000, verdict::partial, 4500, 4999},        // the last 500 bytes
      {"bytes=-9000", 5000, verdict::partial, 0, 4999},          // more than there is: all
      {"Bytes=10-20", 5000, verdict::partial, 10, 20},           // the unit in any case
      {" bytes=10-20 ", 5000, verdict::partial, 10, 20},
      {"bytes=, 10-20 ,", 5000, verdict::partial, 10, 20},  // empty list elements
      // Past the end: nothing of the reply can be sent.
      {"bytes=5000-", 5000, verdict::unsatisfiable, 0, 0},
      {"bytes=5000-6000", 5000, verdict::unsatisfiable, 0, 0},
      {"bytes=-0", 5000, verdict::unsatisfiable, 0, 0},
      {"bytes=0-", 0, verdict::unsatisfiable, 0, 0},
      {"bytes=-5", 0, verdict::unsatisfiable, 0, 0},
      // Malformed, another unit, or several ranges: ignored, the whole reply goes out.
      {"bytes=0-10,20-30", 5000, verdict::whole, 0, 0},
      {"bytes=-5,0-1", 5000, verdict::whole, 0, 0},
      {"bytes=20-10", 5000, verdict::whole, 0, 0},
      {"bytes=10", 5000, verdict::whole, 0, 0},
      {"bytes=", 5000, verdict::whole, 0, 0},
      {"bytes=-", 5000, verdict::whole, 0, 0},
      {"bytes=abc-", 5000, verdict::whole, 0, 0},
      {"bytes=+1-2", 5000, verdict::whole, 0, 0},
      {"bytes=1-2-3", 5000, verdict::whole, 0, 0},
      {"bytes=1 -2", 5000, verdict::whole, 0, 0},
      {"bytes=18446744073709551616-", 5000, verdict::whole, 0, 0},  // beyond 64 bits
      {"bytes=0-18446744073709551616", 5000, verdict::whole, 0, 0},
      {"items=0-10", 5000, verdict::whole, 0, 0},
      {"bytes 0-10", 5000, verdict::whole, 0, 0},
      {"", 5000, verdict::whole, 0, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string("\"") + r.value + "\" of " + std::to_string(r.length));
    const byte_range range = byte_range::parse(r.value, r.length);
    EXPECT_EQ(range.outcome, r.outcome);
    // The bounds mean something only for a partial verdict, so they are checked only then.
    if (r.outcome == verdict::partial) {
      EXPECT_EQ(range.first, r.first);
      EXPECT_EQ(range.last, r.last);
    }
  }
}

TEST(ByteRange, RequestHeadersDecideWhetherTheRangeCounts) {
  const auto request = [](std::vector<http_header> headers) {
    http_request r;
    r.method = "GET";
    r.uri = "/player/x?start=0";
    r.headers = std::move(headers);
    return r;
  };
  // No Range header gives the whole body; the next case shows the header name is matched
  // regardless of case.
  EXPECT_EQ(byte_range::of_request(request({}), 100).outcome, verdict::whole);
  const byte_range lower = byte_range::of_request(request({{"range", "bytes=5-9"}}), 100);
  EXPECT_EQ(lower.outcome, verdict::partial);
  EXPECT_EQ(lower.first, 5u);
  // Two Range headers, or a condition on a validator this server never sends: the whole reply.
  EXPECT_EQ(byte_range::of_request(request({{"Range", "bytes=5-9"}, {"Range", "bytes=1-2"}}), 100)
                .outcome,
            verdict::whole);
  EXPECT_EQ(byte_range::of_request(request({{"If-Range", "\"abc\""}, {"Range", "bytes=5-9"}}), 100)
                .outcome,
            verdict::whole);
}

TEST(ByteRange, ContentRangeNamesTheBytesOrOnlyTheLength) {
  EXPECT_EQ(byte_range::parse("bytes=1000-1999", 5000).content_range(5000), "bytes 1000-1999/5000");
  // A range past the end names only the length, the form HTTP gives for an unsatisfiable range.
  EXPECT_EQ(byte_range::parse("bytes=9000-", 5000).content_range(5000), "bytes */5000");
}

}  // namespace

}  // namespace clip::http
