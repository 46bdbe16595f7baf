#include "player/course/NaturalOrder.h"

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace clip::course {

namespace {

// A character decoded from UTF-8 and the bytes it took. A byte that starts no valid
// sequence is a character of its own above the Unicode range, so it never equals a
// real one.
struct Decoded {
  char32_t character;
  std::size_t length;
};

constexpr char32_t kStrayByte = 0x110000;

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  std::size_t length = 0;
  char32_t value = 0;
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return {kStrayByte + lead, 1};
  }
  if (at + length > text.size()) return {kStrayByte + lead, 1};
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {kStrayByte + lead, 1};
    value = (value << 6) | (byte(i) & 0x3F);
  }
  if (value < smallest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return {kStrayByte + lead, 1};
  }
  return {value, length};
}

// ASCII and full-width letters fold to lower-case ASCII, full-width digits to ASCII.
char32_t Fold(char32_t c) {
  if (c >= 0xFF10 && c <= 0xFF19) return U'0' + (c - 0xFF10);
  if (c >= 0xFF21 && c <= 0xFF3A) return U'a' + (c - 0xFF21);
  if (c >= 0xFF41 && c <= 0xFF5A) return U'a' + (c - 0xFF41);
  if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
  return c;
}

// The value of a Chinese digit, -1 for anything else.
int ChineseDigit(char32_t c) {
  switch (c) {
    case U'零':
    case U'〇':
      return 0;
    case U'一':
      return 1;
    case U'二':
    case U'两':
      return 2;
    case U'三':
      return 3;
    case U'四':
      return 4;
    case U'五':
      return 5;
    case U'六':
      return 6;
    case U'七':
      return 7;
    case U'八':
      return 8;
    case U'九':
      return 9;
    default:
      return -1;
  }
}

// The value of a Chinese unit up to the thousands, 0 for anything else.
int ChineseUnit(char32_t c) {
  switch (c) {
    case U'十':
      return 10;
    case U'百':
      return 100;
    case U'千':
      return 1000;
    default:
      return 0;
  }
}

// "二十三" is 23, "一百零五" 105, "十二" 12; a run without units reads digit by digit
// ("二〇二四" is 2024).
std::string ChineseValue(const std::vector<char32_t>& run) {
  const bool hasUnit =
      std::any_of(run.begin(), run.end(), [](char32_t c) { return ChineseUnit(c); });
  std::string digits;
  if (!hasUnit) {
    for (char32_t c : run) digits += static_cast<char>('0' + ChineseDigit(c));
  } else {
    // At most four units and digits per unit keep the value far inside 64 bits; a longer
    // run (not a numeral anyone writes) still gets a value, just not a meaningful one.
    unsigned long long total = 0;
    long long pending = -1;
    for (char32_t c : run) {
      if (const int unit = ChineseUnit(c)) {
        total += static_cast<unsigned long long>(pending < 0 ? 1 : pending) *
                 static_cast<unsigned>(unit);
        pending = -1;
      } else {
        const int digit = ChineseDigit(c);
        pending = pending <= 0 ? digit : std::min<long long>(pending * 10 + digit, 1'000'000'000);
      }
    }
    if (pending > 0) total += static_cast<unsigned long long>(pending);
    digits = std::to_string(total);
  }
  const std::size_t first = digits.find_first_not_of('0');
  return first == std::string::npos ? std::string() : digits.substr(first);
}

}  // namespace

NaturalOrder::Key NaturalOrder::KeyOf(std::string_view name) {
  Key key;
  std::size_t at = 0;
  while (at < name.size()) {
    const Decoded decoded = DecodeAt(name, at);
    const char32_t folded = Fold(decoded.character);
    if (folded >= U'0' && folded <= U'9') {
      std::string digits;
      while (at < name.size()) {
        const Decoded next = DecodeAt(name, at);
        const char32_t c = Fold(next.character);
        if (c < U'0' || c > U'9') break;
        if (!digits.empty() || c != U'0') digits += static_cast<char>(c);
        at += next.length;
      }
      key.push_back({true, std::move(digits), 0});
    } else if (ChineseDigit(decoded.character) >= 0 || ChineseUnit(decoded.character)) {
      std::vector<char32_t> run;
      while (at < name.size()) {
        const Decoded next = DecodeAt(name, at);
        if (ChineseDigit(next.character) < 0 && !ChineseUnit(next.character)) break;
        run.push_back(next.character);
        at += next.length;
      }
      key.push_back({true, ChineseValue(run), 0});
    } else {
      key.push_back({false, {}, folded});
      at += decoded.length;
    }
  }
  return key;
}

int NaturalOrder::Compare(const Key& a, const Key& b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    const Piece& x = a[i];
    const Piece& y = b[i];
    if (x.isNumber && y.isNumber) {
      if (x.digits.size() != y.digits.size()) return x.digits.size() < y.digits.size() ? -1 : 1;
      if (const int order = x.digits.compare(y.digits)) return order;
      continue;
    }
    // A number sorts where the digit '0' would: after space and punctuation, before letters.
    const char32_t cx = x.isNumber ? U'0' : x.character;
    const char32_t cy = y.isNumber ? U'0' : y.character;
    if (cx != cy) return cx < cy ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

bool NaturalOrder::Less(std::string_view a, std::string_view b) {
  const int order = Compare(KeyOf(a), KeyOf(b));
  return order != 0 ? order < 0 : a < b;
}

void NaturalOrder::Sort(std::vector<std::string>& names) {
  std::vector<Key> keys;
  keys.reserve(names.size());
  for (const std::string& name : names) keys.push_back(KeyOf(name));
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t i, std::size_t j) {
    const int byKey = Compare(keys[i], keys[j]);
    return byKey != 0 ? byKey < 0 : names[i] < names[j];
  });
  std::vector<std::string> sorted;
  sorted.reserve(names.size());
  for (std::size_t i : order) sorted.push_back(std::move(names[i]));
  names = std::move(sorted);
}

}  // namespace clip::course
