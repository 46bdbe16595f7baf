/*
 * Checks the incremental HTTP request parser against a table of requests, each giving the verdict,
 * the number of bytes consumed up to the deciding byte, and the method, uri, version and headers
 * filled by then. Every case is fed in three ways: whole, split into two pieces at every offset,
 * and one byte at a time. Each way must reach the same outcome, so a verdict cannot depend on how
 * the input is spread over reads. Outcomes are compared as text built by describe. Separate tests
 * cover long version numbers, the 16 KiB cap on a whole request, and reset.
 */
#include "player/http/http_request_parser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace clip::http {

namespace {

// What a parse ended with: the verdict, how many bytes it took, and the request it filled.
struct outcome {
  parse_result result;
  std::size_t consumed;
  http_request request;
};

// A readable rendering of a request so that two outcomes compare in one assertion.
std::string describe(const outcome& o) {
  // The array is indexed by the result's integer value, so this order has to follow the order of
  // parse_result's enumerators.
  static const char* const kNames[] = {"bad", "good", "incomplete"};
  std::string text = std::string(kNames[static_cast<int>(o.result)]) + " after " +
                     std::to_string(o.consumed) + " [" + o.request.method + "] [" + o.request.uri +
                     "] " + std::to_string(o.request.version_major) + "." +
                     std::to_string(o.request.version_minor);
  // Headers are rendered in the order they were stored, so order, case and duplicates all affect
  // the comparison.
  for (const http_header& h : o.request.headers) text += " {" + h.name + "|" + h.value + "}";
  return text;
}

// Feeds input in the pieces that the cut offsets make, stopping at the first final verdict.
outcome feed(const std::string& input, const std::vector<std::size_t>& cuts) {
  http_request_parser parser;
  // The request starts empty. Empty input still makes one call with an empty range, which must
  // report incomplete at offset 0.
  outcome o{parse_result::incomplete, 0, {}};
  std::size_t from = 0;
  // The input's end is added as a final cut, so no cuts means one whole piece. A cut at 0 or at
  // the end makes one piece empty.
  std::vector<std::size_t> ends = cuts;
  ends.push_back(input.size());
  for (std::size_t to : ends) {
    const char* begin = input.data() + from;
    auto [result, position] = parser.parse(o.request, begin, input.data() + to);
    // The returned position must lie inside the piece just given.
    EXPECT_GE(position, begin);
    EXPECT_LE(position, input.data() + to);
    o.result = result;
    // Consumed is counted from the start of the whole input, not from the start of the piece.
    o.consumed = static_cast<std::size_t>(position - input.data());
    // Once a verdict is final, later pieces are never fed. This is why bytes after a complete
    // request are never examined.
    if (result != parse_result::incomplete) break;
    // An incomplete verdict must take the whole piece, so the parser has to carry its state across
    // calls instead of leaving bytes unread.
    EXPECT_EQ(position, input.data() + to);
    from = to;
  }
  return o;
}

// For bad cases, the fields hold only what was stored before the failing byte. For example, "GE(T"
// leaves the method as "GE".
struct parse_case {
  const char* what;
  std::string input;
  parse_result result;
  std::size_t consumed;  // bytes up to and including the deciding byte
  std::string method;
  std::string uri;
  // Version parts that were never reached stay 0. In "HTTP/1." the major is already 1 and the
  // minor is still 0.
  int major;
  int minor;
  std::vector<http_header> headers;
};

const std::string kLine = "GET / HTTP/1.1\r\n";  // 16 bytes

std::vector<parse_case> cases() {
  using enum parse_result;
  // Worked count for the header case: 16 for the line, plus 9 and 9 for the two host lines, plus
  // 11 for "X-Empty: \r\n", plus 2 for the empty line, gives 47. "GET / HTTP/." fails at the
  // point, which is byte 12.
  return {
      {"minimal request", "GET / HTTP/1.1\r\n\r\n", good, 18, "GET", "/", 1, 1, {}},
      {"two spaces end an empty uri", "GET  HTTP/1.0\r\n\r\n", good, 17, "GET", "", 1, 0, {}},
      {"any token is a method", "M-SEARCH / HTTP/1.1\r\n\r\n", good, 23, "M-SEARCH", "/", 1, 1, {}},
      {"multi-digit version", "GET / HTTP/10.20\r\n\r\n", good, 20, "GET", "/", 10, 20, {}},
      {"uri keeps separators and high bytes",
       "GET /a?b=c&d=\x80\xff\"{} HTTP/1.1\r\n\r\n",
       good,
       31,
       "GET",
       "/a?b=c&d=\x80\xff\"{}",
       1,
       1,
       {}},
      {"headers kept in order with case and duplicates",
       kLine + "Host: a\r\nhost: b\r\nX-Empty: \r\n\r\n",
       good,
       47,
       "GET",
       "/",
       1,
       1,
       {{"Host", "a"}, {"host", "b"}, {"X-Empty", ""}}},
      {"spaces after the first belong to the value",
       kLine + "A:  x\r\n\r\n",
       good,
       25,
       "GET",
       "/",
       1,
       1,
       {{"A", " x"}}},
      {"high bytes allowed in a value",
       kLine + "A: \xe4\xb8\xad\r\n\r\n",
       good,
       26,
       "GET",
       "/",
       1,
       1,
       {{"A", "\xe4\xb8\xad"}}},
      {"folded line appended without separator",
       kLine + "A: b\r\n \t c d\r\n\r\n",
       good,
       32,
       "GET",
       "/",
       1,
       1,
       {{"A", "bc d"}}},
      {"blank folded line adds nothing",
       kLine + "A: b\r\n \t\r\n\r\n",
       good,
       28,
       "GET",
       "/",
       1,
       1,
       {{"A", "b"}}},
      {"bytes after the request are not examined",
       kLine + "\r\n\x01garbage",
       good,
       18,
       "GET",
       "/",
       1,
       1,
       {}},

      {"incomplete without the empty line", kLine, incomplete, 16, "GET", "/", 1, 1, {}},
      {"empty input", "", incomplete, 0, "", "", 0, 0, {}},

      {"method starts with a space", " / HTTP/1.1\r\n\r\n", bad, 1, "", "", 0, 0, {}},
      {"high byte in method", "G\x80T / HTTP/1.1\r\n\r\n", bad, 2, "G", "", 0, 0, {}},
      {"separator in method", "GE(T / HTTP/1.1\r\n\r\n", bad, 3, "GE", "", 0, 0, {}},
      {"control in uri", "GET /a\tb HTTP/1.1\r\n\r\n", bad, 7, "GET", "/a", 0, 0, {}},
      {"DEL in uri", "GET /a\x7f HTTP/1.1\r\n\r\n", bad, 7, "GET", "/a", 0, 0, {}},
      {"lower-case version", "GET / http/1.1\r\n\r\n", bad, 7, "GET", "/", 0, 0, {}},
      {"no major digit", "GET / HTTP/.1\r\n\r\n", bad, 12, "GET", "/", 0, 0, {}},
      {"no minor digit", "GET / HTTP/1.\r\n\r\n", bad, 14, "GET", "/", 1, 0, {}},
      {"no point in version", "GET / HTTP/1\r\n\r\n", bad, 13, "GET", "/", 1, 0, {}},
      {"junk after version", "GET / HTTP/1.1 \r\n\r\n", bad, 15, "GET", "/", 1, 1, {}},
      {"request line ended by LF alone", "GET / HTTP/1.1\n\r\n", bad, 15, "GET", "/", 1, 1, {}},
      {"CR not followed by LF", "GET / HTTP/1.1\r\r\n", bad, 16, "GET", "/", 1, 1, {}},
      {"header without space after colon",
       kLine + "Host:x\r\n\r\n",
       bad,
       22,
       "GET",
       "/",
       1,
       1,
       {{"Host", ""}}},
      {"tab after colon", kLine + "Host:\tx\r\n\r\n", bad, 22, "GET", "/", 1, 1, {{"Host", ""}}},
      {"first header line folded", kLine + " A: b\r\n\r\n", bad, 17, "GET", "/", 1, 1, {}},
      {"first header line starts with tab",
       kLine + "\tA: b\r\n\r\n",
       bad,
       17,
       "GET",
       "/",
       1,
       1,
       {}},
      {"separator starts header name", kLine + "(A: b\r\n\r\n", bad, 17, "GET", "/", 1, 1, {}},
      {"high byte in header name",
       kLine + "A\x80: b\r\n\r\n",
       bad,
       18,
       "GET",
       "/",
       1,
       1,
       {{"A", ""}}},
      {"name ended by CR", kLine + "A\r\n\r\n", bad, 18, "GET", "/", 1, 1, {{"A", ""}}},
      {"control in value", kLine + "A: b\x01\r\n\r\n", bad, 21, "GET", "/", 1, 1, {{"A", "b"}}},
      {"control in folded line",
       kLine + "A: b\r\n \x7f\r\n\r\n",
       bad,
       24,
       "GET",
       "/",
       1,
       1,
       {{"A", "b"}}},
      {"header line ended by LF alone",
       kLine + "A: b\n\r\n",
       bad,
       21,
       "GET",
       "/",
       1,
       1,
       {{"A", "b"}}},
      {"empty line without LF", kLine + "\r\r", bad, 18, "GET", "/", 1, 1, {}},
  };
}

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const parse_case& c, std::ostream* os) {
  *os << c.what;
}

class ParserCases : public testing::TestWithParam<parse_case> {};

// Builds the outcome a case expects, so that describe renders the expected and actual outcomes the
// same way.
outcome expected_of(const parse_case& c) {
  http_request r;
  r.method = c.method;
  r.uri = c.uri;
  r.version_major = c.major;
  r.version_minor = c.minor;
  r.headers = c.headers;
  return {c.result, c.consumed, r};
}

TEST_P(ParserCases, WholeInputGivesVerdictPositionAndFields) {
  const parse_case& c = GetParam();
  EXPECT_EQ(describe(feed(c.input, {})), describe(expected_of(c)));
}

// A cut beyond the deciding byte leaves the second piece unfed, because the first piece already
// ends the parse.
TEST_P(ParserCases, EverySplitPointGivesTheSameOutcome) {
  const parse_case& c = GetParam();
  const std::string whole = describe(expected_of(c));
  for (std::size_t cut = 0; cut <= c.input.size(); ++cut) {
    EXPECT_EQ(describe(feed(c.input, {cut})), whole) << "split at " << cut;
  }
}

// Each call gets exactly one byte and must take it. The verdict may appear only at byte consumed -
// 1. For the minimal request, bytes 0 to 16 give incomplete and byte 17 gives good.
TEST_P(ParserCases, OneByteAtATimeDecidesOnlyAtTheLastByte) {
  const parse_case& c = GetParam();
  http_request request;
  http_request_parser parser;
  for (std::size_t i = 0; i < c.input.size(); ++i) {
    const char* byte = c.input.data() + i;
    auto [result, position] = parser.parse(request, byte, byte + 1);
    EXPECT_EQ(position, byte + 1);
    if (i + 1 < c.consumed) {
      ASSERT_EQ(result, parse_result::incomplete) << "byte " << i;
    } else {
      EXPECT_EQ(result, c.result);
      break;
    }
  }
  // Consumed and result come from the case here, because this loop does not measure them. Only the
  // filled fields are actually compared.
  EXPECT_EQ(describe({c.result, c.consumed, request}), describe(expected_of(c)));
}

INSTANTIATE_TEST_SUITE_P(Requests, ParserCases, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<parse_case>& param_info) {
                           std::string name;
                           for (char ch : std::string(param_info.param.what)) {
                             // The char is cast to unsigned char, because std::isalnum is
                             // undefined for negative values other than EOF, and high bytes would
                             // be negative.
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return name;
                         });

// Forty digits in each part still give good, and each number stops at the six-digit value shown
// instead of overflowing.
TEST(HttpRequestParser, LongVersionNumbersStopGrowingInsteadOfOverflowing) {
  const std::string input =
      "GET / HTTP/" + std::string(40, '9') + "." + std::string(40, '7') + "\r\n\r\n";
  const outcome o = feed(input, {});
  ASSERT_EQ(o.result, parse_result::good);
  EXPECT_EQ(o.request.version_major, 999999);
  EXPECT_EQ(o.request.version_minor, 777777);
}

// A request of exactly the cap is accepted; one byte more is refused at that byte.
TEST(HttpRequestParser, WholeRequestIsCappedAt16KiB) {
  const std::size_t cap = http_request_parser::kMaxRequestBytes;
  ASSERT_EQ(cap, 16384u);
  const std::string head = kLine + "X: ";
  const std::string tail = "\r\n\r\n";
  // The head is 19 bytes and the tail is 4, so 16361 'v' bytes make a request of exactly 16384
  // bytes.
  const std::string at_cap = head + std::string(cap - head.size() - tail.size(), 'v') + tail;
  ASSERT_EQ(at_cap.size(), cap);
  EXPECT_EQ(feed(at_cap, {}).result, parse_result::good);
  EXPECT_EQ(feed(at_cap, {8192}).result, parse_result::good);

  // One more 'v' makes 16385 bytes. Spreading them over three pieces shows the cap counts across
  // calls, not per piece.
  const std::string over = head + std::string(cap - head.size() - tail.size() + 1, 'v') + tail;
  const outcome o = feed(over, {8192, 16000});
  EXPECT_EQ(o.result, parse_result::bad);
  // The refusal lands on byte 16385, the first byte past the cap.
  EXPECT_EQ(o.consumed, cap + 1);
}

// A client that never ends its request line or headers is refused once the cap is passed,
// however it spreads the bytes over reads.
TEST(HttpRequestParser, EndlessRequestIsRefusedAtTheCap) {
  // The three prefixes leave the parser inside the uri, inside a header value, and inside a header
  // name.
  for (const std::string prefix : {"GET /", "GET / HTTP/1.1\r\nX: ", "GET / HTTP/1.1\r\nX"}) {
    http_request request;
    http_request_parser parser;
    // The first two reads bring the total to exactly 16384 bytes, still incomplete. The third read
    // is refused at its first byte.
    const std::string chunk = prefix + std::string(8192 - prefix.size(), 'a');
    auto [result, position] = parser.parse(request, chunk.data(), chunk.data() + chunk.size());
    ASSERT_EQ(result, parse_result::incomplete);
    const std::string more(8192, 'a');
    std::tie(result, position) = parser.parse(request, more.data(), more.data() + more.size());
    ASSERT_EQ(result, parse_result::incomplete);
    std::tie(result, position) = parser.parse(request, more.data(), more.data() + more.size());
    EXPECT_EQ(result, parse_result::bad) << prefix;
    EXPECT_EQ(position, more.data() + 1) << prefix;
  }
}

TEST(HttpRequestParser, ResetStartsANewRequest) {
  http_request_parser parser;
  http_request first;
  // A method of cap bytes leaves the parser at the cap, mid-request. The verdict is ignored, and
  // only reset lets a new request parse.
  const std::string junk(http_request_parser::kMaxRequestBytes, 'a');
  parser.parse(first, junk.data(), junk.data() + junk.size());
  parser.reset();
  http_request second;
  const std::string input = "GET / HTTP/1.1\r\n\r\n";
  EXPECT_EQ(parser.parse(second, input.data(), input.data() + input.size()).first,
            parse_result::good);
  EXPECT_EQ(second.method, "GET");
}

}  // namespace

}  // namespace clip::http
