#pragma once
#include <string>
#include <string_view>

namespace clip::state {

// What a quoter makes of bytes that are not UTF-8.
enum class InvalidUtf8 {
  PassOn,   // copied as they are, for a reader that repairs them itself (the web engine)
  Replace,  // each such byte becomes U+FFFD, so the output is always valid JSON
};

// text as a JSON (and so JavaScript) string literal, quotes included. Quotes, backslashes
// and control characters are escaped, and so are U+2028 and U+2029, which end a line in
// older script engines even inside a literal.
std::string QuoteJsonString(std::string_view text, InvalidUtf8 invalid);

}  // namespace clip::state
