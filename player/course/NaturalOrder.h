#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace clip::course {

// The order in which people number their files: "第2课" before "第10课", "第二课" before
// "第十课", "lesson 9" before "lesson 10". Runs of digits (ASCII or full-width) and of
// Chinese numerals up to the thousands compare by their value; letters compare without
// case, full-width letters as their ASCII forms. Names that still compare equal
// ("01" and "1", "A" and "a") are ordered by their bytes, so the order is total.
class NaturalOrder {
 public:
  // One piece of a name: a number (its decimal digits without leading zeros) or a
  // single character, case folded.
  struct Piece {
    bool isNumber = false;
    std::string digits;
    char32_t character = 0;
  };
  // A name split into pieces once, so that sorting compares prepared keys.
  using Key = std::vector<Piece>;

  // The key of a UTF-8 name; bytes that are not UTF-8 become characters of their own.
  static Key KeyOf(std::string_view name);
  // True when a comes before b.
  static bool Less(std::string_view a, std::string_view b);
  // Sorts names in place.
  static void Sort(std::vector<std::string>& names);

 private:
  // <0, 0 or >0 as a's key sorts before, with or after b's.
  static int Compare(const Key& a, const Key& b);
};

}  // namespace clip::course
