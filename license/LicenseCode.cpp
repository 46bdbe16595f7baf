/*
 * Converts between 16-hex-digit serials and 14-symbol codes, and matches codes as people type
 * them. FromSerial writes the 64-bit serial as 13 base-31 digits and appends CheckOf's symbol;
 * ToSerial reverses this after Valid confirms the symbol. Normalize turns typed text into kLength
 * symbols with '?' for unread ones, which is the form Match compares against a register's codes.
 */
#include "license/LicenseCode.h"

#include <cstdint>

namespace clip::license {

namespace {

constexpr std::uint64_t kBase = 31;
// The data symbols; the last of the kLength symbols is the check.
constexpr std::size_t kDigits = LicenseCode::kLength - 1;

// Index of c in kAlphabet, or -1; '?' is not in the alphabet.
int ValueOf(char c) {
  const std::size_t at = LicenseCode::kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The check value that makes sum(weight i * value i) over all kLength symbols 0 modulo 31,
// weights 1..kLength: each is non-zero modulo 31 and neighbours differ by one, so a changed
// symbol or a swapped pair always moves the sum.
int CheckOf(std::string_view digits) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < kDigits; ++i) {
    sum += (i + 1) * static_cast<std::uint64_t>(ValueOf(digits[i]));
  }
  // kLength * c = -sum (mod 31); kLength's inverse is found by trying, there being 31 values.
  for (int c = 0; c < static_cast<int>(kBase); ++c) {
    // For sum 20: 20 + 14c is 0 modulo 31 at c = 3, since 20 + 42 = 62.
    if ((sum + LicenseCode::kLength * static_cast<std::uint64_t>(c)) % kBase == 0) return c;
  }
  // Not reached, since 14 is invertible modulo 31 and some c always fits.
  return 0;
}

}  // namespace

std::string LicenseCode::FromSerial(std::string_view serial) {
  if (serial.size() != 16) return {};
  std::uint64_t value = 0;
  for (char c : serial) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return {};
    value = value << 4 | static_cast<std::uint64_t>(v);
  }
  // Most significant digit first; 31^13 exceeds 2^64, so 13 digits hold any serial, and leading
  // zeros come out as '2', the symbol for 0.
  std::string code(kDigits, '2');
  for (std::size_t i = kDigits; i-- > 0;) {
    code[i] = kAlphabet[value % kBase];
    value /= kBase;
  }
  code += kAlphabet[static_cast<std::size_t>(CheckOf(code))];
  return code;
}

std::optional<std::string> LicenseCode::Normalize(std::string_view typed) {
  std::string out;
  for (char c : typed) {
    // Separators are dropped anywhere, so "7kq2 m9xd" and "7KQ2-M9XD" normalize alike.
    if (c == ' ' || c == '-' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '_') c = '?';
    if (c != '?' && ValueOf(c) < 0) return std::nullopt;
    // A fifteenth symbol makes the code too long.
    if (out.size() == kLength) return std::nullopt;
    out += c;
  }
  if (out.empty()) return std::nullopt;
  // A code cut short is padded, so "7KQ2" gets ten '?' after it.
  out.resize(kLength, '?');
  return out;
}

bool LicenseCode::Valid(std::string_view normalized) {
  if (normalized.size() != kLength) return false;
  for (char c : normalized) {
    if (ValueOf(c) < 0) return false;
  }
  // CheckOf reads only the first kDigits symbols; the last symbol must equal the check they yield.
  return CheckOf(normalized) == ValueOf(normalized[kDigits]);
}

std::optional<std::string> LicenseCode::ToSerial(std::string_view normalized) {
  if (!Valid(normalized)) return std::nullopt;
  // 31^13 passes 2^64: a code above the largest serial is no serial's.
  std::uint64_t v = 0;
  // Digits fold in most significant first, mirroring FromSerial.
  for (std::size_t i = 0; i < kDigits; ++i) {
    if (__builtin_mul_overflow(v, kBase, &v) ||
        __builtin_add_overflow(v, static_cast<std::uint64_t>(ValueOf(normalized[i])), &v)) {
      return std::nullopt;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string serial(16, '0');
  // Four bits per hex digit, lowest digit last; a serial below 2^60 keeps its leading '0'.
  for (std::size_t i = 16; i-- > 0;) {
    serial[i] = kHex[v & 15];
    v >>= 4;
  }
  return serial;
}

LicenseCode::Fit LicenseCode::Match(std::string_view normalized, std::string_view code) {
  if (normalized.size() != kLength || code.size() != kLength) return Fit::kNone;
  if (normalized == code) return Fit::kExact;
  // A code with '?' can only be a partial fit: each symbol that was read must agree with the
  // register's.
  const bool whole = normalized.find('?') == std::string_view::npos;
  if (!whole) {
    for (std::size_t i = 0; i < kLength; ++i) {
      if (normalized[i] != '?' && normalized[i] != code[i]) return Fit::kNone;
    }
    return Fit::kPartial;
  }
  // A whole code that passes its check but differs from code belongs to another licence; it is not
  // a misreading of this one.
  if (Valid(normalized)) return Fit::kNone;
  std::size_t first = kLength, count = 0;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (normalized[i] != code[i]) {
      if (count++ == 0) first = i;
    }
  }
  if (count == 1) return Fit::kNear;
  // Two differences count only as an adjacent swap, such as "AB" read for "BA", which the check is
  // built to catch.
  if (count == 2 && first + 1 < kLength && normalized[first] == code[first + 1] &&
      normalized[first + 1] == code[first]) {
    return Fit::kNear;
  }
  return Fit::kNone;
}

std::string LicenseCode::Grouped(std::string_view code) {
  std::string out;
  for (std::size_t i = 0; i < code.size(); ++i) {
    // A dash before every fourth symbol, so 14 symbols print as 4-4-4-2.
    if (i > 0 && i % 4 == 0) out += '-';
    out += code[i];
  }
  return out;
}

}  // namespace clip::license
