/*
 * Converts between bytes and standard base64 text, with or without '=' padding. Encode packs every
 * 3 bytes into 24 bits and writes four 6-bit symbols, with two or three symbols for a 1- or 2-byte
 * tail. Decode shifts in 6 bits per character and emits a byte each time 8 bits have gathered. It
 * refuses any text that is not the canonical form.
 */
#include "license/Base64.h"

namespace clip::license {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a symbol to 0–63. '=' and every other character give −1, which makes Decode refuse it.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string Base64::Encode(std::span<const std::uint8_t> bytes, bool padded) {
  std::string text;
  // Reserves the padded length: for 32 bytes, 11 × 4 = 44.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int s = 18; s >= 0; s -= 6) text += kAlphabet[(v >> s) & 63];
  }
  // For 32 bytes, ten full groups give 40 symbols and rest is 2, adding 3 more for 43 unpadded
  // characters.
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    text += kAlphabet[(v >> 18) & 63];
    text += kAlphabet[(v >> 12) & 63];
    if (rest == 2) text += kAlphabet[(v >> 6) & 63];
    // Pads to a multiple of 4: one '=' when rest is 2, two when rest is 1.
    if (padded) text.append(3 - rest, '=');
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> Base64::Decode(std::string_view text, bool padded) {
  if (padded) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
    text.remove_suffix(pad);
    // What remains after padding must end short by exactly the padding. For example "QQ==" leaves
    // 2 characters, and 4 − 2 = 2 matches.
    if (pad > 0 && text.size() % 4 != 4 - pad) return std::nullopt;
  } else if (text.find('=') != std::string_view::npos) {
    return std::nullopt;
  }
  // A single leftover character holds only 6 bits, which is less than a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const int v = ValueOf(c);
    if (v < 0) return std::nullopt;
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<std::uint8_t>(acc >> bits));
      // Only the bits not yet emitted are kept, so acc never holds more than 13 bits. For "QQ",
      // the first byte is 0x41 and 4 zero bits are left, which is accepted. "QR" would leave 0001
      // and be refused.
      acc &= (1u << bits) - 1;
    }
  }
  // Only one text decodes to given bytes: the bits left over must be zero.
  if (acc != 0) return std::nullopt;
  return bytes;
}

}  // namespace clip::license
