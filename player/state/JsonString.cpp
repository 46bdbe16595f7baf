#include "player/state/JsonString.h"

#include <cstdint>

namespace clip::state {

namespace {

// Length of the valid UTF-8 sequence at text[at], or 0 when the byte there starts none.
std::size_t Utf8SequenceLength(std::string_view text, std::size_t at) {
  const auto lead = static_cast<std::uint8_t>(text[at]);
  std::size_t length = 0;
  std::uint32_t min = 0;
  std::uint32_t code = 0;
  // ASCII stands alone. The masks then pick 2-, 3- or 4-byte leads, and a stray continuation byte
  // (10xxxxxx) or 0xF8 and above gives 0.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    min = 0x80;
    code = lead & 0x1Fu;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    min = 0x800;
    code = lead & 0x0Fu;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    min = 0x10000;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is not counted.
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<std::uint8_t>(text[at + i]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds 6 bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    code = (code << 6) | (next & 0x3Fu);
  }
  // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not text.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

}  // namespace

std::string QuoteJsonString(std::string_view text, InvalidUtf8 invalid) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string quoted;
  // Enough when nothing needs escaping: the text plus the two quotes.
  quoted.reserve(text.size() + 2);
  quoted += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"' || byte == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(byte);
    } else if (byte < 0x20) {
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0x0F];
    } else if (byte == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      quoted += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the two bytes already consumed; the loop's ++i then moves past the third.
      i += 2;
    } else if (byte >= 0x80 && invalid == InvalidUtf8::Replace) {
      // In PassOn mode, bytes of 0x80 and above fall through to the plain copy below.
      const std::size_t length = Utf8SequenceLength(text, i);
      if (length == 0) {
        quoted += "\\ufffd";
      } else {
        quoted.append(text.substr(i, length));
        // length - 1, because the loop's ++i adds the last step.
        i += length - 1;
      }
    } else {
      quoted += static_cast<char>(byte);
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace clip::state
