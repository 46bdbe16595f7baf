#pragma once
#include <string>
#include <string_view>

namespace clip::tool {

// text as a JSON string literal, quotes included. Control characters, quotes and
// backslashes are escaped; bytes that are not valid UTF-8 (file names may hold any
// bytes) become U+FFFD, so the output is always valid JSON.
std::string JsonQuote(std::string_view text);

}  // namespace clip::tool
