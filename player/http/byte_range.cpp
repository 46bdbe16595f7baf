/*
 * Reads an HTTP Range header against a body length and reaches one of three outcomes: one partial
 * range, the whole body, or unsatisfiable. Anything it does not handle, such as other units,
 * several ranges, malformed numbers, If-Range or repeated headers, falls back to the whole body.
 * content_range then writes the matching header value.
 */
#include "player/http/byte_range.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace clip::http {

namespace {

// One or more decimal digits and nothing else, within 64 bits.
std::optional<std::uint64_t> decimal(std::string_view text) {
  // Rejects before multiplying when value*10+digit would pass UINT64_MAX, so
  // "18446744073709551616" fails at its last digit.
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

byte_range byte_range::parse(std::string_view value, std::uint64_t length) {
  // A default byte_range stands for sending the whole body; each path that ignores the header
  // returns it.
  const byte_range whole;
  byte_range unsatisfiable;
  unsatisfiable.outcome = verdict::unsatisfiable;

  value = trimmed(value);
  const std::size_t equals = value.find('=');
  // A unit other than bytes means the header is ignored.
  if (equals == std::string_view::npos ||
      !equals_ignoring_case(trimmed(value.substr(0, equals)), "bytes")) {
    return whole;
  }
  // Empty list elements are allowed; a second range makes this server send everything.
  std::string_view range_text;
  std::string_view rest = value.substr(equals + 1);
  // "bytes=, 0-99 ," yields the one range 0-99, while "bytes=0-1,5-6" stops at the second element
  // and sends everything.
  for (;;) {
    const std::size_t comma = rest.find(',');
    const std::string_view element = trimmed(rest.substr(0, comma));
    if (!element.empty()) {
      if (!range_text.empty()) return whole;
      range_text = element;
    }
    if (comma == std::string_view::npos) break;
    rest = rest.substr(comma + 1);
  }
  const std::size_t dash = range_text.find('-');
  if (dash == std::string_view::npos) return whole;
  const std::string_view first_text = range_text.substr(0, dash);
  const std::string_view last_text = range_text.substr(dash + 1);

  if (first_text.empty()) {
    // The last N bytes; none of an empty reply, and "-0" asks for nothing.
    const std::optional<std::uint64_t> suffix = decimal(last_text);
    if (!suffix) return whole;
    // A zero suffix or an empty body leaves nothing to send.
    if (*suffix == 0 || length == 0) return unsatisfiable;
    byte_range range;
    range.outcome = verdict::partial;
    // For length 1000, "-500" gives 500-999, and "-5000" is cut to 0-999.
    range.first = length - std::min(*suffix, length);
    range.last = length - 1;
    return range;
  }
  const std::optional<std::uint64_t> first = decimal(first_text);
  if (!first) return whole;
  std::optional<std::uint64_t> last;
  if (!last_text.empty()) {
    last = decimal(last_text);
    // A range ending before it starts is malformed, so it is ignored rather than refused.
    if (!last || *last < *first) return whole;
  }
  if (*first >= length) return unsatisfiable;
  byte_range range;
  range.outcome = verdict::partial;
  range.first = *first;
  // For length 1000, both "900-5000" and "900-" become 900-999.
  range.last = last ? std::min(*last, length - 1) : length - 1;
  return range;
}

byte_range byte_range::of_request(const http_request& request, std::uint64_t length) {
  const std::string* value = nullptr;
  for (const http_header& header : request.headers) {
    // The If-Range value is compared with nothing here, so its presence alone sends the whole
    // body.
    if (equals_ignoring_case(header.name, "If-Range")) return {};
    if (equals_ignoring_case(header.name, "Range")) {
      // A second Range header makes the request ambiguous, so the whole body is sent.
      if (value != nullptr) return {};
      value = &header.value;
    }
  }
  return value == nullptr ? byte_range{} : parse(*value, length);
}

std::string byte_range::content_range(std::uint64_t length) const {
  if (outcome != verdict::partial) return "bytes */" + std::to_string(length);
  return "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
         std::to_string(length);
}

}  // namespace clip::http
