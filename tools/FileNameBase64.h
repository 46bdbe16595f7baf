#pragma once
#include <string>
#include <string_view>

namespace clip::tool {

// The base64 form of a file name that JsonQuote cannot carry as it is (a name that is not
// UTF-8 comes out with U+FFFD in place of some bytes), so that a script can still reach
// the file; empty for a name that JSON carries unchanged.
std::string FileNameBase64(std::string_view name);

}  // namespace clip::tool
