/*
 * Tests that Content-Range values are accepted only when their numbers agree, that a redirect
 * chain's earlier answers leave no headers behind, how the If-Range validator is picked between
 * ETag and Last-Modified, and that FetchGrid unit boundaries round-trip whatever the header size.
 */
#include "remote/RangeAnswer.h"

#include <gtest/gtest.h>

#include "remote/FetchGrid.h"

namespace clip::remote {
namespace {

TEST(RangeAnswer, ContentRangeIsTrustedOnlyWhenConsistent) {
  struct Case {
    const char* value;
    bool valid;
    std::uint64_t first, last, total;
  };
  // Valid rows need first ≤ last < total; the row whose last does not fit in 64 bits must be
  // refused rather than wrapped.
  const Case cases[] = {
      {"bytes 0-99/100", true, 0, 99, 100},
      {"BYTES 10-10/11", true, 10, 10, 11},
      {"bytes 0-99/99", false, 0, 0, 0},    // last past the end
      {"bytes 50-49/100", false, 0, 0, 0},  // backwards
      {"bytes 0-99/*", false, 0, 0, 0},     // unknown total
      {"bytes -5/100", false, 0, 0, 0},     // no first
      {"bytes 0-18446744073709551616/1", false, 0, 0, 0},
      {"items 0-1/2", false, 0, 0, 0},
      {"bytes 0-1", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const auto parsed = RangeAnswer::ParseContentRange(c.value);
    ASSERT_EQ(parsed.has_value(), c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(*parsed->first, c.first);
    EXPECT_EQ(*parsed->last, c.last);
    EXPECT_EQ(*parsed->total, c.total);
  }
  // The unsatisfied-range form carries a total but no first or last.
  const auto unsatisfied = RangeAnswer::ParseContentRange("bytes */0");
  ASSERT_TRUE(unsatisfied);
  EXPECT_FALSE(unsatisfied->first);
  EXPECT_EQ(*unsatisfied->total, 0u);
}

TEST(RangeAnswer, OnlyTheLastAnswerOfARedirectCounts) {
  RangeAnswer answer;
  // The 302's ETag must be dropped when the next status line starts; the lower-case content-range
  // name still counts.
  for (const char* line :
       {"HTTP/1.1 302 Found\r\n", "ETag: \"old\"\r\n", "Location: /b\r\n", "\r\n",
        "HTTP/1.1 206 Partial Content\r\n", "content-range: bytes 0-9/20\r\n",
        "Last-Modified: Sun, 13 Dec 2026 10:00:00 GMT\r\n", "\r\n"}) {
    answer.AddLine(line);
  }
  EXPECT_EQ(answer.status(), 206);
  EXPECT_TRUE(answer.etag().empty());
  ASSERT_TRUE(answer.content_range());
  EXPECT_EQ(*answer.content_range()->total, 20u);
  // Without a strong ETag the date is what If-Range carries.
  EXPECT_EQ(answer.Validator(), "Sun, 13 Dec 2026 10:00:00 GMT");
  // A weak ETag is not used as validator and the date stays; a strong one added later takes over.
  answer.AddLine("ETag: W/\"weak\"");
  EXPECT_EQ(answer.Validator(), "Sun, 13 Dec 2026 10:00:00 GMT");
  answer.AddLine("ETag: \"strong\"");
  EXPECT_EQ(answer.Validator(), "\"strong\"");
}

TEST(FetchGrid, UnitsAreWholeSealedChunks) {
  // The first unit is the header and chunk 0; each later one a chunk with its tag, wherever
  // the header ends.
  for (const std::uint64_t header : {176ull, 197ull}) {
    const FetchGrid grid(header);
    EXPECT_EQ(grid.UnitOf(0), 0u);
    EXPECT_EQ(grid.UnitOf(header + 65552 - 1), 0u);
    EXPECT_EQ(grid.UnitOf(header + 65552), 1u);
    EXPECT_EQ(grid.UnitStart(1), header + 65552u);
    // For each unit, its start maps back to it and the byte before belongs to the previous unit,
    // up to unit 2^20.
    for (std::uint64_t unit : {1ull, 2ull, 1000ull, 1ull << 20}) {
      EXPECT_EQ(grid.UnitOf(grid.UnitStart(unit)), unit);
      EXPECT_EQ(grid.UnitOf(grid.UnitStart(unit) - 1), unit - 1);
    }
  }
}

}  // namespace
}  // namespace clip::remote
