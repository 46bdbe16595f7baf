/*
 * Checks BodyKeystream against ReferenceKeystream, a byte-at-a-time model built from the same
 * 256-entry table and repeated key. The model's pinned bytes fix the expected stream. The other
 * tests compare the object's ByteAt and ApplyAt with the model across many starting positions,
 * pointer shifts and lengths. They also check the 256-byte period, that applying twice restores
 * the data, that split calls equal one call, that an object keeps the first key it is given, and
 * what comes back for an empty length or a missing key.
 */
#include "container/BodyKeystream.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace clip::container {

namespace {

// A straight, byte-at-a-time rendering of the written keystream algorithm, kept
// apart from the table-driven code under test.
struct ReferenceKeystream {
  // The table starts as the identity 0..255 and is mixed by the constructor; after mixing it need
  // not be a permutation (see the equal-index test).
  std::uint8_t S[256];
  // The key repeated to fill 256 entries, K[i] = key[i % key_len]; At reads it again both to mix
  // the index and to compare its output with K[2].
  std::uint8_t K[256];
  // Counts schedule steps where j lands on i; with the XOR exchange each such step sets S[i] to
  // zero.
  int equal_index_steps = 0;

  // key_len must be positive because it is used as a divisor; exchange_by_xor = false swaps
  // through a temporary instead, which yields a different stream.
  ReferenceKeystream(const std::uint8_t* key, int key_len, bool exchange_by_xor = true) {
    for (int i = 0; i < 256; ++i) {
      S[i] = static_cast<std::uint8_t>(i);
      K[i] = key[i % key_len];
    }
    int j = 0;
    for (int i = 0; i < 256; ++i) {
      j = (j + S[i] + K[i]) % 256;
      if (j == i) ++equal_index_steps;
      if (exchange_by_xor) {
        // When j == i all three XORs act on one entry: S[i] ^ S[i] gives 0 and the next two steps
        // keep it 0, so the value is lost instead of swapped.
        S[i] = static_cast<std::uint8_t>(S[i] ^ S[j]);
        S[j] = static_cast<std::uint8_t>(S[j] ^ S[i]);
        S[i] = static_cast<std::uint8_t>(S[i] ^ S[j]);
      } else {
        const std::uint8_t t = S[i];
        S[i] = S[j];
        S[j] = t;
      }
    }
  }

  // Each byte comes from S and K alone with no running state, so any position can be asked for
  // directly; only (n + 1) % 256 is used, so At(n) == At(n + 256), and n = 2^64 - 1 wraps to x = 0
  // just as n = 255 does.
  std::uint8_t At(std::uint64_t n) const {
    const int x = static_cast<int>((n + 1) % 256);
    const int y = (x + S[x] + K[x]) % 256;
    const int z = (S[x] + S[y]) % 256;
    const std::uint8_t k = S[z];
    // A generated byte equal to K[2] is replaced by 0, so XOR-ing with it leaves that data byte as
    // it was; for kKey this happens at n = 108.
    return k == K[2] ? 0 : k;
  }
};

// Its schedule meets j == i four times (at i = 4, 105, 136, 249), and at position 108
// the generator yields K[2].
const std::uint8_t kKey[33] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
// kKey holds 32 characters plus the string terminator, so only 32 bytes are key.
constexpr std::int32_t kKeyLen = 32;

// A fixed seed gives the same bytes on every run; only the low 8 bits of each generator output are
// kept.
std::vector<std::uint8_t> RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 generator(seed);
  std::vector<std::uint8_t> bytes(n);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
  return bytes;
}

TEST(BodyKeystream, ReferenceGivesPinnedBytes) {
  // Pinned from the reference above (and cross-checked once with a separate script).
  const ReferenceKeystream reference(kKey, kKeyLen);
  const std::array<std::uint8_t, 16> first16 = {0xbb, 0x3b, 0xa9, 0x64, 0x56, 0x5b, 0x7c, 0xa0,
                                                0x81, 0x00, 0xeb, 0x5b, 0xfc, 0x80, 0x27, 0x9d};
  for (std::size_t n = 0; n < first16.size(); ++n) EXPECT_EQ(reference.At(n), first16[n]) << n;
  EXPECT_EQ(reference.At(107), 236);
  EXPECT_EQ(reference.At(108), 0);
  EXPECT_EQ(reference.At(255), 69);

  BodyKeystream keystream;
  keystream.Prepare(kKey, kKeyLen);
  // 256 positions cover one whole period of the stream.
  for (std::uint64_t n = 0; n < 256; ++n) EXPECT_EQ(keystream.ByteAt(n), reference.At(n)) << n;
}

TEST(BodyKeystream, EqualIndexExchangeZeroesTheByte) {
  const ReferenceKeystream by_xor(kKey, kKeyLen);
  ASSERT_EQ(by_xor.equal_index_steps, 4);
  std::array<int, 256> seen{};
  // seen counts how often each value occurs; a permutation would have exactly one of each.
  for (const auto s : by_xor.S) ++seen[s];
  EXPECT_GT(seen[0], 1) << "a zeroed entry leaves the table no longer a permutation";

  // A swap through a temporary would give another stream: byte 9 differs for this key.
  const ReferenceKeystream by_temporary(kKey, kKeyLen, false);
  BodyKeystream keystream;
  keystream.Prepare(kKey, kKeyLen);
  EXPECT_EQ(keystream.ByteAt(9), by_xor.At(9));
  EXPECT_NE(keystream.ByteAt(9), by_temporary.At(9));
}

TEST(BodyKeystream, FastPathMatchesReferenceAtEveryAlignment) {
  const ReferenceKeystream reference(kKey, kKeyLen);
  const auto original = RandomBytes(3100, 1);
  std::mt19937_64 generator(2);
  // Starts sit on both sides of 256 and 2^32 and past 2^63; ~0ull - 5 plus a long length wraps
  // past 2^64, which the reference follows because 2^64 is a multiple of 256.
  const std::uint64_t starts[] = {
      0, 1, 108, 255, 256, 257, 4095, (1ull << 32) - 1, 1ull << 32, (1ull << 63) + 77, ~0ull - 5};
  const std::size_t lengths[] = {1, 2, 15, 16, 17, 255, 256, 257, 511, 1000, 2999};
  for (const auto start : starts) {
    for (const auto len : lengths) {
      // Shift the data pointer too, so the buffer alignment varies independently.
      const std::size_t shift = generator() % 17;
      // shift is at most 16 and 16 + 2999 < 3100, so the window always fits inside data.
      auto data = original;
      BodyKeystream keystream;
      keystream.ApplyAt(data.data() + shift, static_cast<std::int32_t>(len), start, kKey, kKeyLen);
      bool same = true;
      // Every byte is checked, not just the window, so a write before or after the range also
      // fails the test.
      for (std::size_t i = 0; i < data.size(); ++i) {
        const bool inside = i >= shift && i < shift + len;
        const std::uint8_t expected =
            inside ? static_cast<std::uint8_t>(original[i] ^ reference.At(start + (i - shift)))
                   : original[i];
        same = same && data[i] == expected;
      }
      EXPECT_TRUE(same) << "start " << start << " len " << len;
    }
  }
}

TEST(BodyKeystream, GeneratedThirdKeyByteLeavesDataUnchanged) {
  std::vector<std::uint8_t> data = {0x11, 0x22, 0x33};
  BodyKeystream keystream;
  // Covers positions 107, 108 and 109; the generator yields K[2] at 108, so only the outer two
  // bytes change.
  keystream.ApplyAt(data.data(), 3, 107, kKey, kKeyLen);
  const ReferenceKeystream reference(kKey, kKeyLen);
  EXPECT_EQ(data[0], 0x11 ^ reference.At(107));
  EXPECT_EQ(data[1], 0x22);
  EXPECT_EQ(data[2], 0x33 ^ reference.At(109));
}

TEST(BodyKeystream, PeriodIs256AndTwoToThe32) {
  BodyKeystream keystream;
  keystream.Prepare(kKey, kKeyLen);
  for (std::uint64_t n : {0ull, 5ull, 108ull, 255ull, 123456789ull}) {
    EXPECT_EQ(keystream.ByteAt(n), keystream.ByteAt(n + 256));
    EXPECT_EQ(keystream.ByteAt(n), keystream.ByteAt(n + (1ull << 32)));
  }
  const auto original = RandomBytes(700, 3);
  auto a = original;
  auto b = original;
  keystream.ApplyAt(a.data(), 700, 40, kKey, kKeyLen);
  // 40 + 2^32 + 512 is 40 plus whole periods, so both calls apply the same stream.
  keystream.ApplyAt(b.data(), 700, 40 + (1ull << 32) + 512, kKey, kKeyLen);
  EXPECT_EQ(a, b);
}

TEST(BodyKeystream, ApplyingTwiceRestoresAndPiecesEqualWhole) {
  const auto original = RandomBytes(5000, 4);
  BodyKeystream keystream;
  auto whole = original;
  keystream.ApplyAt(whole.data(), 5000, 1234, kKey, kKeyLen);
  EXPECT_NE(whole, original);

  auto pieces = original;
  std::mt19937 generator(5);
  // Pieces of 1 to 700 bytes, each started at its own stream position 1234 + at, must rebuild the
  // single 5000-byte result.
  for (std::size_t at = 0; at < pieces.size();) {
    const std::size_t len = std::min<std::size_t>(1 + generator() % 700, pieces.size() - at);
    keystream.ApplyAt(pieces.data() + at, static_cast<std::int32_t>(len), 1234 + at, kKey, kKeyLen);
    at += len;
  }
  EXPECT_EQ(pieces, whole);

  // The stream is applied by XOR, so a second pass over the same range undoes the first.
  keystream.ApplyAt(whole.data(), 5000, 1234, kKey, kKeyLen);
  EXPECT_EQ(whole, original);
}

TEST(BodyKeystream, EmptyOrNegativeLengthChangesNothing) {
  std::vector<std::uint8_t> data = {1, 2, 3};
  BodyKeystream keystream;
  EXPECT_EQ(keystream.ApplyAt(data.data(), 0, 0, kKey, kKeyLen), data.data());
  EXPECT_EQ(keystream.ApplyAt(data.data(), -5, 0, kKey, kKeyLen), data.data());
  EXPECT_EQ(keystream.ApplyFromZero(data.data(), -1, kKey, kKeyLen), data.data());
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(BodyKeystream, FirstKeyWins) {
  const std::uint8_t other[33] = "Kq7@Zp2#mX9$wR4_tY1.bN8%cV5!hJ3^";
  const auto original = RandomBytes(300, 6);
  auto first_only = original;
  BodyKeystream a;
  a.ApplyFromZero(first_only.data(), 300, kKey, kKeyLen);

  auto mixed = original;
  BodyKeystream b;
  b.ApplyFromZero(mixed.data(), 100, kKey, kKeyLen);
  // b already took kKey on its first call, so the other key here is not used and the second piece
  // keeps following the kKey stream.
  b.ApplyAt(mixed.data() + 100, 200, 100, other, kKeyLen);
  EXPECT_EQ(mixed, first_only);
}

TEST(BodyKeystream, WithoutAKeyThereIsNoStream) {
  std::vector<std::uint8_t> data = {1, 2, 3};
  BodyKeystream keystream;
  // A null key or a zero key length returns nullptr and leaves data unchanged.
  EXPECT_EQ(keystream.ApplyAt(data.data(), 3, 0, nullptr, 32), nullptr);
  EXPECT_EQ(keystream.ApplyAt(data.data(), 3, 0, kKey, 0), nullptr);
  EXPECT_EQ(data, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace

}  // namespace clip::container
