#pragma once
#include <string_view>

namespace clip::http {

// MIME type for a file extension given without its point; the comparison is exact and
// case-sensitive, and anything unknown (the empty extension included) is "text/plain".
std::string_view mime_type_for(std::string_view extension);

}  // namespace clip::http
