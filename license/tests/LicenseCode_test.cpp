/*
 * Tests the licence code, the short form of a 16-hex-digit serial. FromSerial and ToSerial must
 * round-trip, and the code's check must catch every single substitution and every swap of unequal
 * neighbours. Normalize turns what a person types, with dashes, spaces, lower case or unread
 * symbols, into the code's form. Match grades a read code against a known one as exact, near,
 * partial or none.
 */
#include "license/LicenseCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace clip::license {
namespace {

// The serials cover the extremes and mixed values, including one with only the top and bottom bits
// set.
const std::vector<std::string> kSerials = {"0000000000000000", "FFFFFFFFFFFFFFFF",
                                           "0123456789ABCDEF", "8000000000000001",
                                           "7E57C0DE00C0FFEE"};

TEST(LicenseCodeTest, RoundTripsEverySerialAndRefusesWhatIsNoSerial) {
  for (const auto& serial : kSerials) {
    const std::string code = LicenseCode::FromSerial(serial);
    ASSERT_EQ(code.size(), LicenseCode::kLength) << serial;
    EXPECT_TRUE(LicenseCode::Valid(code)) << code;
    EXPECT_EQ(LicenseCode::ToSerial(code), serial) << code;
    // Grouped adds separators and the spaces are extra; Normalize must undo both.
    const auto typed = LicenseCode::Normalize(" " + LicenseCode::Grouped(code) + " ");
    ASSERT_TRUE(typed);
    EXPECT_EQ(*typed, code);
  }
  // FromSerial needs exactly 16 upper-case hex digits. Empty input, 15 digits, lower case and a G
  // all give an empty code.
  for (const char* bad : {"", "0123456789ABCDE", "0123456789abcdef", "0123456789ABCDEG"}) {
    EXPECT_EQ(LicenseCode::FromSerial(bad), "") << bad;
  }
  // Valid by its check, yet above 2^64 - 1.
  std::string big(LicenseCode::kLength - 1, 'Z');
  // Only some last symbols pass the check; those that do decode to more than 2^64 - 1, and
  // ToSerial refuses them.
  for (char c : LicenseCode::kAlphabet) {
    if (LicenseCode::Valid(big + c)) {
      EXPECT_FALSE(LicenseCode::ToSerial(big + c));
    }
  }
}

TEST(LicenseCodeTest, EveryWrongSymbolAndEverySwappedPairFailsTheCheck) {
  for (const auto& serial : kSerials) {
    const std::string code = LicenseCode::FromSerial(serial);
    for (std::size_t i = 0; i < code.size(); ++i) {
      for (char c : LicenseCode::kAlphabet) {
        if (c == code[i]) continue;
        std::string typo = code;
        typo[i] = c;
        EXPECT_FALSE(LicenseCode::Valid(typo)) << code << " -> " << typo;
      }
      // Swaps of equal neighbours leave the code unchanged and are skipped.
      if (i + 1 < code.size() && code[i] != code[i + 1]) {
        std::string swapped = code;
        std::swap(swapped[i], swapped[i + 1]);
        EXPECT_FALSE(LicenseCode::Valid(swapped)) << code << " -> " << swapped;
      }
    }
  }
}

TEST(LicenseCodeTest, NormalizesWhatAPersonTypesOrReadsInPart) {
  struct Case {
    const char* typed;
    std::optional<std::string> normalized;
  };
  // Lower case is raised and dashes are dropped. A short entry is padded with ? up to 14 symbols,
  // and both _ and ? mark an unread symbol. Input that is too long, has symbols outside the
  // alphabet, or has no symbols is refused.
  const Case cases[] = {
      {"abcd-efgh-jkmn-pq", "ABCDEFGHJKMNPQ"},
      {"ABCD EFGH", "ABCDEFGH??????"},
      {"AB?D-_FGH-JKMN-PQ", "AB?D?FGHJKMNPQ"},
      {"ABCD-EFGH-JKMN-PQR", std::nullopt},  // too long
      {"ABCD-0FGH", std::nullopt},           // 0 is not in the alphabet
      {"IL1O", std::nullopt},
      {"--", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LicenseCode::Normalize(c.typed), c.normalized) << c.typed;
}

TEST(LicenseCodeTest, MatchesTheCodeReadAgainstARegistersCode) {
  const std::string code = LicenseCode::FromSerial("0123456789ABCDEF");
  std::string typo = code, swapped = code, two = code;
  typo[5] = typo[5] == 'X' ? 'Y' : 'X';
  std::swap(swapped[2], swapped[3]);
  ASSERT_NE(swapped, code);
  two[0] = two[0] == 'X' ? 'Y' : 'X';
  two[9] = two[9] == 'X' ? 'Y' : 'X';
  std::string partial = code.substr(0, 6) + "????????";
  std::string wrong_partial = partial;
  wrong_partial[1] = wrong_partial[1] == 'X' ? 'Y' : 'X';
  using Fit = LicenseCode::Fit;
  // One substitution or one swap is near, two substitutions are none, and ? positions with the
  // rest right are partial. One wrong known symbol turns partial into none.
  const std::pair<std::string, Fit> cases[] = {
      {code, Fit::kExact}, {typo, Fit::kNear},       {swapped, Fit::kNear},
      {two, Fit::kNone},   {partial, Fit::kPartial}, {wrong_partial, Fit::kNone},
  };
  for (const auto& [read, fit] : cases) EXPECT_EQ(LicenseCode::Match(read, code), fit) << read;
  // A different valid code is another licence's, never a near miss of this one.
  EXPECT_EQ(LicenseCode::Match(LicenseCode::FromSerial("0123456789ABCDEE"), code), Fit::kNone);
}

}  // namespace
}  // namespace clip::license
