/*
 * Checks the text encodings behind the licence formats. Bech32 is tested against known-good and
 * corrupted strings. The machine code built on it is tested for round trips and for catching
 * typos. Base64 is tested for round trips at every tail length and for refusing anything not
 * written canonically.
 */
#include "license/Bech32.h"

#include <gtest/gtest.h>

#include <array>

#include "license/Base64.h"
#include "license/MachineCode.h"

namespace clip::license {
namespace {

std::array<std::uint8_t, 32> SomeKey() {
  std::array<std::uint8_t, 32> key{};
  // The bytes are fixed and distinct, wrapping mod 256: key[7] is 7 * 37 + 5 = 264, stored as 8.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 37 + 5);
  return key;
}

// BIP 173's own valid strings, an independent source for the checksum.
TEST(Bech32Test, AcceptsTheReferenceVectorsAndRefusesTheirCorruptions) {
  for (const char* text : {"A12UEL5L", "a12uel5l", "abcdef1qpzry9x8gf2tvdw0s3jn54khce6mua7lmqqqxw",
                           "split1checkupstagehandshakeupstreamerranterredcaperred2y9e3w"}) {
    EXPECT_TRUE(Bech32::Decode(text)) << text;
  }
  // These are mixed case, a changed last character, an empty prefix, no separator, and a data part
  // shorter than a checksum.
  for (const char* text : {"A12uEL5L", "a12uel5m", "1nwldj5", "pzry9x0s0muk", "a1pq"}) {
    EXPECT_FALSE(Bech32::Decode(text)) << text;
  }
}

TEST(MachineCodeTest, RoundTripsAndRefusesEveryMistypedCharacter) {
  const auto key = SomeKey();
  const std::string code = MachineCode::Format(key);
  ASSERT_TRUE(code.starts_with("clip1"));
  EXPECT_EQ(MachineCode::Parse(code), key);
  std::string upper = code;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Parse accepts upper case and surrounding whitespace.
  EXPECT_EQ(MachineCode::Parse("  " + upper + "\n"), key);

  // Starting at 5 skips the "clip1" prefix. Each data character is changed to q, or to p when it
  // was q, so it always differs.
  for (std::size_t i = 5; i < code.size(); ++i) {
    std::string typo = code;
    typo[i] = typo[i] == 'q' ? 'p' : 'q';
    EXPECT_FALSE(MachineCode::Parse(typo)) << "position " << i;
  }
  std::string swapped = code;
  std::swap(swapped[10], swapped[11]);
  // This guard covers the case where the two characters are equal and the swap changes nothing.
  if (swapped != code) {
    EXPECT_FALSE(MachineCode::Parse(swapped));
  }
  EXPECT_FALSE(MachineCode::Parse(code.substr(0, code.size() - 1)));
  EXPECT_FALSE(MachineCode::Parse(Bech32::Encode("age", key, false)));  // another prefix
  EXPECT_FALSE(MachineCode::Parse(""));
}

TEST(Base64Test, RoundTripsEveryTailLengthAndRefusesNonCanonicalText) {
  const std::vector<std::uint8_t> bytes = {0xfb, 0xff, 0x00, 0x10, 0x7e};
  // n from 0 to 5 covers tails of 0, 1 and 2 bytes after whole 3-byte groups, each with and
  // without padding.
  for (std::size_t n = 0; n <= bytes.size(); ++n) {
    const std::span<const std::uint8_t> part(bytes.data(), n);
    for (bool padded : {true, false}) {
      const auto back = Base64::Decode(Base64::Encode(part, padded), padded);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, std::vector<std::uint8_t>(part.begin(), part.end()));
    }
  }
  EXPECT_EQ(Base64::Encode(bytes, true), "+/8AEH4=");
  // These are missing padding, nonzero unused bits in the last character, padding inside the text,
  // extra padding, and a character outside the alphabet.
  for (const char* text : {"+/8AEH4", "+/8AEH5=", "+/8A=H4=", "+/8AEH4==", "+/8*EH4="}) {
    EXPECT_FALSE(Base64::Decode(text, true)) << text;
  }
}

}  // namespace
}  // namespace clip::license
