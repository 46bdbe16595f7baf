/*
 * Converts bytes to and from Bech32 text. Encode lower-cases the prefix, regroups the bytes into
 * 5-bit values, appends a six-symbol checksum computed by Polymod over the expanded prefix and
 * those values, and maps each value through kCharset. Decode reverses the steps: it lower-cases
 * the text, splits it at the last '1', checks the checksum and regroups the 5-bit values into
 * bytes.
 */
#include "license/Bech32.h"

#include <cctype>

namespace clip::license {

namespace {

constexpr char kCharset[] = "qpzry9x8gf2tvdw0s3jn54khce6mua7l";

// Each step shifts in one 5-bit value and folds back the five bits pushed out above bit 25 by
// XORing the generator words they select; the state starts at 1.
std::uint32_t Polymod(const std::vector<std::uint8_t>& values) {
  static constexpr std::uint32_t kGenerator[5] = {0x3b6a57b2, 0x26508e6d, 0x1ea119fa, 0x3d4233dd,
                                                  0x2a1462b3};
  std::uint32_t chk = 1;
  for (std::uint8_t v : values) {
    const std::uint32_t top = chk >> 25;
    chk = ((chk & 0x1ffffff) << 5) ^ v;
    for (int i = 0; i < 5; ++i) {
      if ((top >> i) & 1) chk ^= kGenerator[i];
    }
  }
  return chk;
}

// The prefix as the checksum sees it: the high three bits of each character, a 0 separator, then
// the low five bits of each character.
std::vector<std::uint8_t> Expanded(std::string_view prefix) {
  std::vector<std::uint8_t> values;
  for (char c : prefix)
    values.push_back(static_cast<std::uint8_t>(static_cast<unsigned char>(c) >> 5));
  values.push_back(0);
  for (char c : prefix) values.push_back(static_cast<std::uint8_t>(c & 31));
  return values;
}

// Position of c in kCharset, or -1; the alphabet has no '1', so the separator is never read as
// data.
int ValueOf(char c) {
  for (int i = 0; i < 32; ++i) {
    if (kCharset[i] == c) return i;
  }
  return -1;
}

}  // namespace

std::string Bech32::Encode(std::string_view prefix, std::span<const std::uint8_t> data,
                           bool upper) {
  std::string lower_prefix;
  for (char c : prefix)
    lower_prefix += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::uint8_t> groups;
  std::uint32_t acc = 0;
  int bits = 0;
  // Bits accumulate high first; for the single byte 0xFF the loop emits 31 and keeps three bits,
  // and the padding step below emits (0xFF << 2) & 31 = 28.
  for (std::uint8_t b : data) {
    acc = (acc << 8) | b;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      groups.push_back(static_cast<std::uint8_t>((acc >> bits) & 31));
    }
  }
  if (bits > 0) groups.push_back(static_cast<std::uint8_t>((acc << (5 - bits)) & 31));

  std::vector<std::uint8_t> values = Expanded(lower_prefix);
  values.insert(values.end(), groups.begin(), groups.end());
  // Six zero values hold the checksum's place while it is computed; the XOR with 1 makes a valid
  // text's state come out as exactly 1 in Decode.
  values.insert(values.end(), 6, 0);
  const std::uint32_t checksum = Polymod(values) ^ 1;
  // The 30 checksum bits go out as six symbols, the most significant five bits first.
  for (int i = 0; i < 6; ++i)
    groups.push_back(static_cast<std::uint8_t>((checksum >> (5 * (5 - i))) & 31));

  std::string text = lower_prefix + "1";
  for (std::uint8_t g : groups) text += kCharset[g];
  if (upper) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return text;
}

std::optional<Bech32::Decoded> Bech32::Decode(std::string_view text) {
  // The shortest text is one prefix character, the '1' and six checksum symbols.
  if (text.size() < 8 || text.size() > kMaxLength) return std::nullopt;
  bool has_lower = false;
  bool has_upper = false;
  std::string lower;
  for (char c : text) {
    if (c < 33 || c > 126) return std::nullopt;
    has_lower |= std::islower(static_cast<unsigned char>(c)) != 0;
    has_upper |= std::isupper(static_cast<unsigned char>(c)) != 0;
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  if (has_lower && has_upper) return std::nullopt;
  // The last '1' is the separator, since the prefix may itself contain '1' while data symbols
  // cannot.
  const std::size_t one = lower.rfind('1');
  if (one == std::string::npos || one == 0 || lower.size() - one - 1 < 6) return std::nullopt;

  Decoded out;
  out.prefix = lower.substr(0, one);
  std::vector<std::uint8_t> values = Expanded(out.prefix);
  std::vector<std::uint8_t> groups;
  for (std::size_t i = one + 1; i < lower.size(); ++i) {
    const int v = ValueOf(lower[i]);
    if (v < 0) return std::nullopt;
    groups.push_back(static_cast<std::uint8_t>(v));
  }
  values.insert(values.end(), groups.begin(), groups.end());
  // The checksum symbols stay in values here, so an intact text leaves the state 1 that Encode
  // aimed for.
  if (Polymod(values) != 1) return std::nullopt;
  groups.resize(groups.size() - 6);

  std::uint32_t acc = 0;
  int bits = 0;
  for (std::uint8_t g : groups) {
    acc = (acc << 5) | g;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.data.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xff));
    }
  }
  // At most four bits of padding, all zero: one text for one key.
  if (bits >= 5 || (acc & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

}  // namespace clip::license
