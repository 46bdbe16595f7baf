#include "tools/JsonText.h"

#include "player/shell/JsonString.h"

namespace clip::tool {

std::string JsonQuote(std::string_view text) {
  return shell::QuoteJsonString(text, shell::InvalidUtf8::Replace);
}

}  // namespace clip::tool
