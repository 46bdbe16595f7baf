/*
 * Checks DesCipher's static Encrypt and Decrypt, which take no key, against ciphertexts made with
 * the openssl command line. It then checks their capacity rules, the rejection of malformed or
 * damaged ciphertext, and use of one buffer as both input and output. Padding always adds 1 to 8
 * bytes, so n plain bytes encrypt to n - n % 8 + 8.
 */
#include "container/DesCipher.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace clip::container {

namespace {

// Same byte pattern as the python generator in the vector comment, so the plaintexts match.
std::vector<std::uint8_t> Pattern(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
  return bytes;
}

// Reads two hex digits per byte; an odd trailing digit is ignored.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Made by the openssl command line, independently of this code:
//   python3 -c "import sys; sys.stdout.buffer.write(bytes((i*37+11)%256 for i in range(N)))" |
//   openssl enc -des-cbc -provider legacy -provider default
//       -K 3A915CE708B46D22 -iv 17C35E80A94F2BD6 | xxd -p -c 256
struct KnownAnswer {
  std::size_t plain_len;
  const char* cipher_hex;
};
// The 8-, 127- and 128-byte answers share their leading blocks because the plaintexts share a
// prefix under one key and IV; 127 and 128 agree on bytes 0..119 and differ from the sixteenth
// block on.
const KnownAnswer kKnownAnswers[] = {
    {1, "88995a32399e1af4"},
    {8, "082e6c57d44b4c067a61e8e3faaf5117"},
    {127,
     "082e6c57d44b4c068671d8c78ddbcbc85b9b02d2f4bd06ad4b063de29440af5f"
     "75de8e4cbcf972df6e9a7a8388170f891b96c84603b40aa2ac19a0a7e5577256"
     "c8d11c15cba847fa1b58fa13461fc6464d10007020da9d7d5875ea55fba88f33"
     "42309aca4b5163a38423416bf4efb1cf7ebcd0b1079e14b5e545409032a13dd6"},
    {128,
     "082e6c57d44b4c068671d8c78ddbcbc85b9b02d2f4bd06ad4b063de29440af5f"
     "75de8e4cbcf972df6e9a7a8388170f891b96c84603b40aa2ac19a0a7e5577256"
     "c8d11c15cba847fa1b58fa13461fc6464d10007020da9d7d5875ea55fba88f33"
     "42309aca4b5163a38423416bf4efb1cf7ebcd0b1079e14b56b0f02d5cd8c07ff"
     "160f52eaade0756b"},
};

TEST(DesCipher, MatchesOpensslVectorsBothWays) {
  for (const auto& vector : kKnownAnswers) {
    SCOPED_TRACE(vector.plain_len);
    const auto plain = Pattern(vector.plain_len);
    const auto expected = FromHex(vector.cipher_hex);
    // Checks the table itself: 1 → 8, 8 → 16, 127 → 128, 128 → 136.
    ASSERT_EQ(expected.size(), vector.plain_len - vector.plain_len % 8 + 8);

    std::vector<std::uint8_t> cipher(expected.size());
    ASSERT_EQ(DesCipher::Encrypt(plain.data(), static_cast<std::uint32_t>(plain.size()),
                                 cipher.data(), static_cast<std::uint32_t>(cipher.size())),
              expected.size());
    EXPECT_EQ(cipher, expected);

    // Decrypt asks for a capacity of the ciphertext length plus 8.
    std::vector<std::uint8_t> back(expected.size() + 8);
    const std::uint32_t back_len =
        DesCipher::Decrypt(expected.data(), static_cast<std::uint32_t>(expected.size()),
                           back.data(), static_cast<std::uint32_t>(back.size()));
    ASSERT_EQ(back_len, plain.size());
    back.resize(back_len);
    EXPECT_EQ(back, plain);
  }
}

TEST(DesCipher, EncryptCapacityRuleLeavesOutputUntouchedOnFailure) {
  const auto plain = Pattern(127);
  std::vector<std::uint8_t> out(128, 0xEE);
  // 127 bytes need 128; a capacity of 127 returns 0 and, as the 0xEE fill shows, writes nothing.
  EXPECT_EQ(DesCipher::Encrypt(plain.data(), 127, out.data(), 127), 0u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(128, 0xEE));
  EXPECT_EQ(DesCipher::Encrypt(plain.data(), 127, out.data(), 128), 128u);

  // A zero length or a null pointer returns 0.
  EXPECT_EQ(DesCipher::Encrypt(plain.data(), 0, out.data(), 128), 0u);
  EXPECT_EQ(DesCipher::Encrypt(plain.data(), 8, nullptr, 128), 0u);
  EXPECT_EQ(DesCipher::Encrypt(nullptr, 8, out.data(), 128), 0u);
}

TEST(DesCipher, DecryptNeedsRoomForAWholeExtraBlock) {
  const auto plain = Pattern(128);
  std::vector<std::uint8_t> cipher(136);
  ASSERT_EQ(DesCipher::Encrypt(plain.data(), 128, cipher.data(), 136), 136u);
  std::vector<std::uint8_t> out(144);
  // 136 ciphertext bytes hold at most 135 plaintext bytes, yet the rule asks for 144.
  EXPECT_EQ(DesCipher::Decrypt(cipher.data(), 136, out.data(), 143), 0u);
  EXPECT_EQ(DesCipher::Decrypt(cipher.data(), 136, out.data(), 144), 128u);
  EXPECT_EQ(DesCipher::Decrypt(cipher.data(), 136, nullptr, 144), 0u);
}

TEST(DesCipher, DecryptRejectsBrokenCiphertext) {
  const auto plain = Pattern(20);
  std::vector<std::uint8_t> cipher(24);
  ASSERT_EQ(DesCipher::Encrypt(plain.data(), 20, cipher.data(), 24), 24u);
  std::vector<std::uint8_t> out(40);

  // Not a whole number of blocks.
  EXPECT_EQ(DesCipher::Decrypt(cipher.data(), 23, out.data(), 40), 0u);
  // An empty ciphertext also returns 0.
  EXPECT_EQ(DesCipher::Decrypt(cipher.data(), 0, out.data(), 40), 0u);
  // Flipping bit 0 of the second-to-last block flips it in the last plaintext byte, so
  // the padding 04 04 04 04 reads 04 04 04 05.
  auto damaged = cipher;
  damaged[15] ^= 0x01;
  EXPECT_EQ(DesCipher::Decrypt(damaged.data(), 24, out.data(), 40), 0u);
}

TEST(DesCipher, EncryptsInPlaceWhenSourceIsDestination) {
  auto buffer = Pattern(16);
  // Room for the 16 plain bytes plus the 8 padding bytes.
  buffer.resize(24);
  const auto expected_plain = Pattern(16);
  ASSERT_EQ(DesCipher::Encrypt(buffer.data(), 16, buffer.data(), 24), 24u);
  // Decrypting in place needs 24 + 8 = 32 bytes of capacity under the Decrypt rule.
  buffer.resize(32);
  ASSERT_EQ(DesCipher::Decrypt(buffer.data(), 24, buffer.data(), 32), 16u);
  EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 16), expected_plain);
}

}  // namespace

}  // namespace clip::container
