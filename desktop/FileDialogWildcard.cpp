#include "desktop/FileDialogWildcard.h"

#include <cstddef>
#include <vector>

namespace clip::desktop {

namespace {

std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The chooser's globs are case-sensitive and know bracket classes, so each ASCII letter
// becomes the class of its two cases. "*.*" asks for every file, which the glob would
// narrow to names with a dot.
std::string AnyCasePattern(std::string_view pattern) {
  if (pattern == "*.*") return "*";
  std::string out;
  for (const char c : pattern) {
    const bool lower = c >= 'a' && c <= 'z';
    const bool upper = c >= 'A' && c <= 'Z';
    if (!lower && !upper) {
      out.push_back(c);
      continue;
    }
    const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
    out += '[';
    out.push_back(lower ? c : other);
    out.push_back(lower ? other : c);
    out += ']';
  }
  return out;
}

}  // namespace

std::string FileDialogWildcard(std::string_view written) {
  // The desktop filter form ends with "||"; the toolkit's does not.
  while (!written.empty() && written.back() == '|') written.remove_suffix(1);
  const std::vector<std::string_view> fields = Split(written, '|');
  std::string out;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += '|';
    if (i % 2 == 0) {
      out.append(fields[i]);
      continue;
    }
    const std::vector<std::string_view> patterns = Split(fields[i], ';');
    for (std::size_t p = 0; p < patterns.size(); ++p) {
      if (p > 0) out += ';';
      out += AnyCasePattern(patterns[p]);
    }
  }
  return out;
}

}  // namespace clip::desktop
