#include "player/http/mime_types.h"

#include <cstddef>
#include <iterator>

namespace clip::http {

namespace {

struct mapping {
  std::string_view extension;
  std::string_view mime_type;
};

// Searched in order, first match wins. The last four rows let the player page load its own
// scripts, styles, images and data with their real types.
// clang-format off
constexpr mapping kMappings[] = {
    {"gif", "image/gif"},
    {"htm", "text/html"},
    {"html", "text/html"},
    {"jpg", "image/jpeg"},
    {"png", "image/png"},
    {"mp4", "video/mp4"},
    {"flv", "video/x-flv"},
    {"f4v", "video/x-flv"},
    {"js", "text/javascript"},
    {"css", "text/css"},
    {"svg", "image/svg+xml"},
    {"json", "application/json"},
};
// clang-format on

// The rows before the page's own: the types a media reply may carry.
constexpr std::size_t kMediaRows = 8;

std::string_view type_in(const mapping* first, const mapping* last, std::string_view extension) {
  for (const mapping* m = first; m != last; ++m) {
    if (m->extension == extension) return m->mime_type;
  }
  return "text/plain";
}

}  // namespace

std::string_view mime_type_for(std::string_view extension) {
  return type_in(std::begin(kMappings), std::end(kMappings), extension);
}

std::string_view media_mime_type_for(std::string_view extension) {
  return type_in(std::begin(kMappings), std::begin(kMappings) + kMediaRows, extension);
}

}  // namespace clip::http
