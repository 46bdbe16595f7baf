#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace clip::license {

// A licence's serial as a code a person reads aloud or types back: the 64-bit serial in 13
// symbols of a 31-letter alphabet without 0, 1, I, L or O, then a check symbol, grouped by
// four ("7KQ2-M9XD-4HTR-PZ"). The check is a weighted sum modulo 31 (a prime larger than every
// weight), so any one wrong symbol and any swap of two neighbours fails it.
class LicenseCode {
 public:
  // Symbols in a code, the check included.
  static constexpr std::size_t kLength = 14;
  // The symbols, in the order of their values.
  static constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKMNPQRSTUVWXYZ";

  // The code of a serial (16 hex digits); empty when serial is not one.
  static std::string FromSerial(std::string_view serial);
  // The code typed or read: upper-cased, spaces and dashes dropped, each symbol that was not
  // read ("?" or "_") kept as '?', a code cut short padded with '?'. Nothing when a character
  // is none of these or the code is longer than kLength.
  static std::optional<std::string> Normalize(std::string_view typed);
  // True when normalized is whole (no '?') and its check symbol holds.
  static bool Valid(std::string_view normalized);
  // The serial a whole, valid code stands for; nothing otherwise.
  static std::optional<std::string> ToSerial(std::string_view normalized);
  // How well normalized (from Normalize) fits the code of a register's serial: kExact when
  // equal; kPartial when every symbol read is equal; kNear when the code read fails its check
  // and is one wrong symbol or one swapped pair away; kNone otherwise.
  enum class Fit { kNone, kNear, kPartial, kExact };
  static Fit Match(std::string_view normalized, std::string_view code);
  // The code with a dash between groups of four, for printing.
  static std::string Grouped(std::string_view code);
};

}  // namespace clip::license
