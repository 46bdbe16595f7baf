/*
 * Reads the header lines of HTTP answers into a status, a checked Content-Range, an ETag and a
 * Last-Modified date. Each line is trimmed, and header names are matched without regard to ASCII
 * case. Numbers must be plain decimal digits only.
 */
#include "remote/RangeAnswer.h"

#include <charconv>

namespace clip::remote {

namespace {

// An ETag or a date longer than this is no header a server sends for a file.
constexpr std::size_t kMaxValue = 512;

std::string_view Trim(std::string_view text) {
  const auto start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  // A text of at most 19 digits always fits 64 bits, and the end check below rejects trailing text
  // such as "12a".
  if (text.empty() || text.size() > 19) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<RangeAnswer::ContentRange> RangeAnswer::ParseContentRange(std::string_view value) {
  value = Trim(value);
  // The unit is matched without case, so "Bytes 0-9/10" is accepted.
  if (value.size() < 6 || !SameName(value.substr(0, 6), "bytes ")) return std::nullopt;
  value = Trim(value.substr(6));
  const auto slash = value.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view range = value.substr(0, slash);
  ContentRange parsed;
  parsed.total = Number(value.substr(slash + 1));
  if (!parsed.total) return std::nullopt;
  if (range == "*") return parsed;
  const auto dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  parsed.first = Number(range.substr(0, dash));
  parsed.last = Number(range.substr(dash + 1));
  // For example, "bytes 0-99/100" passes, while "0-100/100" fails because last reaches the total.
  if (!parsed.first || !parsed.last || *parsed.last < *parsed.first ||
      *parsed.last >= *parsed.total) {
    return std::nullopt;
  }
  return parsed;
}

void RangeAnswer::AddLine(std::string_view line) {
  line = Trim(line);
  // A status line resets every field, so the headers of a redirect do not carry into the final
  // answer.
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") {
    *this = RangeAnswer();
    const auto space = line.find(' ');
    // Three characters must follow the space: "HTTP/1.1 206 Partial" reads "206".
    if (space != std::string_view::npos && line.size() >= space + 4) {
      if (const auto code = Number(line.substr(space + 1, 3)); code && *code < 1000) {
        status_ = static_cast<int>(*code);
      }
    }
    return;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view name = Trim(line.substr(0, colon));
  const std::string_view value = Trim(line.substr(colon + 1));
  // An oversized value is ignored, leaving any earlier value of that header in place.
  if (value.size() > kMaxValue) return;
  if (SameName(name, "content-range")) {
    content_range_ = ParseContentRange(value);
  } else if (SameName(name, "etag")) {
    etag_ = std::string(value);
  } else if (SameName(name, "last-modified")) {
    last_modified_ = std::string(value);
  }
}

std::string RangeAnswer::Validator() const {
  // A strong ETag starts with a quote; a weak one (W/"...") falls back to the date, which may be
  // empty.
  if (!etag_.empty() && etag_.front() == '"') return etag_;
  return last_modified_;
}

}  // namespace clip::remote
