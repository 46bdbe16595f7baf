/*
 * Parses an HTTP/1.x request line and header block one byte at a time. parse hands bytes to
 * consume until a verdict appears; consume checks each byte against the current state, appends it
 * to the method, URI, version or last header of the request, and moves on. State and a running
 * byte count persist across parse calls, so a request split over several reads continues where it
 * stopped. reset clears both but leaves the request untouched, whose fields are only ever appended
 * to.
 */
#include "player/http/http_request_parser.h"

#include <string_view>

namespace clip::http {

namespace {

// Bytes are classified as signed 8-bit characters, so bytes 128 to 255 are negative and
// belong to none of the classes below (they are neither chars nor controls).
int as_signed(char c) {
  // Example: byte 0xC8 becomes -56, so it fails is_char and counts as neither control nor
  // separator.
  return static_cast<signed char>(c);
}

bool is_char(int c) {
  return c >= 0 && c <= 127;
}

bool is_ctl(int c) {
  return (c >= 0 && c <= 31) || c == 127;
}

bool is_separator(int c) {
  constexpr std::string_view kSeparators = "()<>@,;:\\\"/[]?={} \t";
  // c > 0 keeps negative bytes and NUL out of the separator set.
  return c > 0 && kSeparators.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Printable ASCII other than separators: 'G' and '-' pass, ':' and ' ' fail.
bool is_token_char(int c) {
  return is_char(c) && !is_ctl(c) && !is_separator(c);
}

// Nobody reads the version numbers, but they must never overflow: once a number has six
// significant digits, further digits are still accepted and no longer change it.
void add_version_digit(std::int32_t& number, int digit) {
  // Example: 99999 takes one more digit to become at most 999999; from 100000 on digits are
  // ignored, far below the int32 limit.
  constexpr std::int32_t kStopAccumulatingAt = 100000;
  if (number < kStopAccumulatingAt) number = number * 10 + (digit - '0');
}

}  // namespace

void http_request_parser::reset() {
  state_ = state::method_start;
  consumed_ = 0;
}

// begin is advanced before the verdict is checked, so for "GET / HTTP/1.1\r\n\r\nXYZ" the returned
// pointer is at 'X'.
std::pair<parse_result, const char*> http_request_parser::parse(http_request& request,
                                                                const char* begin,
                                                                const char* end) {
  while (begin != end) {
    const parse_result result = consume(request, *begin++);
    if (result != parse_result::incomplete) return {result, begin};
  }
  return {parse_result::incomplete, end};
}

parse_result http_request_parser::consume(http_request& request, char input) {
  // Counted before the state test, so byte 16385 is bad even if it would complete the request;
  // only reset() zeroes the count.
  if (++consumed_ > kMaxRequestBytes) return parse_result::bad;

  const int c = as_signed(input);
  constexpr auto incomplete = parse_result::incomplete;
  constexpr auto bad = parse_result::bad;

  switch (state_) {
    case state::method_start:
      if (!is_token_char(c)) return bad;
      request.method.push_back(input);
      state_ = state::method;
      return incomplete;

    case state::method:
      if (c == ' ') {
        state_ = state::uri;
        return incomplete;
      }
      if (!is_token_char(c)) return bad;
      request.method.push_back(input);
      return incomplete;

    // Any non-control byte, including bytes 128 to 255, joins the URI; a second space right after
    // the method gives an empty URI.
    case state::uri:
      if (c == ' ') {
        state_ = state::version_h;
        return incomplete;
      }
      if (is_ctl(c)) return bad;
      request.uri.push_back(input);
      return incomplete;

    case state::version_h:
      if (c != 'H') return bad;
      state_ = state::version_t1;
      return incomplete;

    case state::version_t1:
      if (c != 'T') return bad;
      state_ = state::version_t2;
      return incomplete;

    case state::version_t2:
      if (c != 'T') return bad;
      state_ = state::version_p;
      return incomplete;

    case state::version_p:
      if (c != 'P') return bad;
      state_ = state::version_slash;
      return incomplete;

    case state::version_slash:
      // Versions are zeroed here because digits are accumulated into the existing values.
      if (c != '/') return bad;
      request.version_major = 0;
      request.version_minor = 0;
      state_ = state::major_start;
      return incomplete;

    case state::major_start:
      if (!is_digit(c)) return bad;
      add_version_digit(request.version_major, c);
      state_ = state::major;
      return incomplete;

    case state::major:
      if (c == '.') {
        state_ = state::minor_start;
        return incomplete;
      }
      if (!is_digit(c)) return bad;
      add_version_digit(request.version_major, c);
      return incomplete;

    case state::minor_start:
      if (!is_digit(c)) return bad;
      add_version_digit(request.version_minor, c);
      state_ = state::minor;
      return incomplete;

    case state::minor:
      // The minor version ends only at CR, so a space after "HTTP/1.1" is bad.
      if (c == '\r') {
        state_ = state::newline_1;
        return incomplete;
      }
      if (!is_digit(c)) return bad;
      add_version_digit(request.version_minor, c);
      return incomplete;

    case state::newline_1:
      if (c != '\n') return bad;
      state_ = state::header_line_start;
      return incomplete;

    case state::header_line_start:
      if (c == '\r') {
        state_ = state::newline_3;
        return incomplete;
      }
      // A line starting with white space continues the previous header; with no previous
      // header it falls through to the token test below, which rejects it.
      if (!request.headers.empty() && (c == ' ' || c == '\t')) {
        state_ = state::header_lws;
        return incomplete;
      }
      if (!is_token_char(c)) return bad;
      // The header is created at its first name byte so later states append through
      // headers.back().
      request.headers.push_back(http_header{std::string(1, input), std::string()});
      state_ = state::header_name;
      return incomplete;

    // Leading spaces and tabs of a continuation are skipped and the next byte is appended with no
    // separator: "X: a\r\n  b\r\n" gives value "ab".
    case state::header_lws:
      if (c == '\r') {
        state_ = state::newline_2;
        return incomplete;
      }
      if (c == ' ' || c == '\t') return incomplete;
      if (is_ctl(c)) return bad;
      request.headers.back().value.push_back(input);
      state_ = state::header_value;
      return incomplete;

    case state::header_name:
      if (c == ':') {
        state_ = state::space_before_value;
        return incomplete;
      }
      if (!is_token_char(c)) return bad;
      request.headers.back().name.push_back(input);
      return incomplete;

    case state::space_before_value:
      // Exactly one space is required after the colon; "A:x" is bad, and "A:  x" gives value " x".
      if (c != ' ') return bad;
      state_ = state::header_value;
      return incomplete;

    case state::header_value:
      if (c == '\r') {
        state_ = state::newline_2;
        return incomplete;
      }
      // Tabs are controls, so a tab inside a value is bad.
      if (is_ctl(c)) return bad;
      request.headers.back().value.push_back(input);
      return incomplete;

    case state::newline_2:
      if (c != '\n') return bad;
      state_ = state::header_line_start;
      return incomplete;

    case state::newline_3:
      return c == '\n' ? parse_result::good : bad;
  }
  // Reached only if state_ holds a value outside the enum.
  return bad;
}

}  // namespace clip::http
