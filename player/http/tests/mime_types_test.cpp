/*
 * Checks mime_type_for against its table of extensions, and that anything else falls back to
 * text/plain, including case variants, a leading dot, a trailing space or a prefix. It also checks
 * that media_mime_type_for answers only the image, HTML and video extensions and gives text/plain
 * for script, style, SVG and JSON.
 */
#include "player/http/mime_types.h"

#include <gtest/gtest.h>

namespace clip::http {

namespace {

TEST(MimeTypes, TableAndDefault) {
  const struct {
    const char* extension;
    const char* type;
  } rows[] = {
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
      // Exact, case-sensitive matches only; everything else is plain text.
      {"", "text/plain"},
      {"FLV", "text/plain"},
      {"Html", "text/plain"},
      {"frmv", "text/plain"},
      {"jpeg", "text/plain"},
      {".html", "text/plain"},
      {"html ", "text/plain"},
      {"mp", "text/plain"},
  };
  // The extension is printed on failure to name the row that failed.
  for (const auto& r : rows) EXPECT_EQ(mime_type_for(r.extension), r.type) << r.extension;
}

TEST(MimeTypes, MediaRepliesUseTheFirstEightRowsOnly) {
  const struct {
    const char* extension;
    const char* type;
  } rows[] = {
      {"gif", "image/gif"},   {"html", "text/html"},  {"png", "image/png"},   {"mp4", "video/mp4"},
      {"flv", "video/x-flv"}, {"f4v", "video/x-flv"}, {"js", "text/plain"},   {"css", "text/plain"},
      {"svg", "text/plain"},  {"json", "text/plain"}, {"frmv", "text/plain"}, {"", "text/plain"},
  };
  for (const auto& r : rows) EXPECT_EQ(media_mime_type_for(r.extension), r.type) << r.extension;
}

}  // namespace

}  // namespace clip::http
