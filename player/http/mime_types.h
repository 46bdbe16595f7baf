#pragma once
#include <string_view>

namespace clip::http {

// MIME type for a file extension given without its point; the comparison is exact and
// case-sensitive, and anything unknown (the empty extension included) is "text/plain".
std::string_view mime_type_for(std::string_view extension);

// The same for a media reply, from the table's media and image rows only: the rows for the
// page's scripts, styles and data never label a media file.
std::string_view media_mime_type_for(std::string_view extension);

}  // namespace clip::http
