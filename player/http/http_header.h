#pragma once
#include <cctype>
#include <string>
#include <string_view>

namespace clip::http {

// One header line of a request or a reply, bytes kept exactly as received or to be sent.
struct http_header {
  // Header name, case kept.
  std::string name;
  // Header value; for a request, everything after the single space that follows the colon.
  std::string value;
};

// True when a and b are the same header word, letters compared without case (names, "bytes").
inline bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// text without the spaces and tabs HTTP allows around a value or a list element.
inline std::string_view trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace clip::http
