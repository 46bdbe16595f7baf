/*
 * Quotes text as JSON via the shared quoter, replacing invalid UTF-8.
 */
#include "tools/JsonText.h"

#include "player/state/JsonString.h"

namespace clip::tool {

std::string JsonQuote(std::string_view text) {
  return state::QuoteJsonString(text, state::InvalidUtf8::Replace);
}

}  // namespace clip::tool
