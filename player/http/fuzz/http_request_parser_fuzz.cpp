// Feeds a request to the parser whole and in pieces cut where the input says, and checks that
// both agree, that no piece is read past its end, and that the size cap holds. A parsed
// request's Range is resolved against a few lengths, and a partial range must lie inside each.
//
// Input layout: byte 0 gives the number of cuts (0-7), then two bytes per cut give its offset
// (taken modulo the request length + 1); the rest is the request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "player/http/byte_range.h"
#include "player/http/http_request_parser.h"

using clip::http::byte_range;
using clip::http::http_header;
using clip::http::http_request;
using clip::http::http_request_parser;
using clip::http::parse_result;

namespace {

struct outcome {
  parse_result result = parse_result::incomplete;
  std::size_t consumed = 0;
  http_request request;
};

void require(bool condition) {
  if (!condition) std::abort();
}

bool same_request(const http_request& a, const http_request& b) {
  if (a.method != b.method || a.uri != b.uri || a.version_major != b.version_major ||
      a.version_minor != b.version_minor || a.headers.size() != b.headers.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.headers.size(); ++i) {
    if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value) {
      return false;
    }
  }
  return true;
}

// Each piece goes into its own allocation of exactly its size, so a read past the end of a
// piece is caught by the address sanitizer.
outcome feed(const char* request, const std::vector<std::size_t>& ends) {
  http_request_parser parser;
  outcome o;
  std::size_t from = 0;
  for (std::size_t to : ends) {
    const std::size_t length = to - from;
    const std::unique_ptr<char[]> piece(new char[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(piece.get(), request + from, length);
    auto [result, position] = parser.parse(o.request, piece.get(), piece.get() + length);
    require(position >= piece.get() && position <= piece.get() + length);
    o.result = result;
    o.consumed = from + static_cast<std::size_t>(position - piece.get());
    if (result != parse_result::incomplete) return o;
    require(position == piece.get() + length);
    from = to;
  }
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t cut_count = data[0] % 8;
  const std::size_t prefix = 1 + 2 * cut_count;
  if (size < prefix) return 0;
  const char* request = reinterpret_cast<const char*>(data + prefix);
  const std::size_t length = size - prefix;

  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < cut_count; ++i) {
    const std::size_t raw = static_cast<std::size_t>(data[1 + 2 * i]) << 8 | data[2 + 2 * i];
    ends.push_back(raw % (length + 1));
  }
  std::sort(ends.begin(), ends.end());
  ends.push_back(length);

  const outcome whole = feed(request, {length});
  const outcome split = feed(request, ends);

  require(whole.result == split.result);
  require(whole.consumed == split.consumed);
  require(same_request(whole.request, split.request));

  // The request never holds more bytes than were fed, and never more than the cap allows.
  std::size_t stored = whole.request.method.size() + whole.request.uri.size();
  for (const http_header& h : whole.request.headers) stored += h.name.size() + h.value.size();
  require(stored <= whole.consumed);
  require(whole.consumed <= http_request_parser::kMaxRequestBytes + 1);
  if (whole.result == parse_result::good) {
    require(request[whole.consumed - 1] == '\n' && !whole.request.method.empty());
    require(whole.request.version_major >= 0 && whole.request.version_minor >= 0);
  }
  if (whole.result == parse_result::incomplete) require(whole.consumed == length);
  if (whole.result == parse_result::good) {
    for (const std::uint64_t media_length :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{60000}, ~std::uint64_t{0}}) {
      const byte_range range = byte_range::of_request(whole.request, media_length);
      if (range.outcome == byte_range::verdict::partial) {
        require(range.first <= range.last && range.last < media_length);
      }
    }
  }
  return 0;
}
