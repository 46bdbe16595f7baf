#include "player/http/mime_types.h"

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

}  // namespace

std::string_view mime_type_for(std::string_view extension) {
  for (const mapping& m : kMappings) {
    if (m.extension == extension) return m.mime_type;
  }
  return "text/plain";
}

}  // namespace clip::http
