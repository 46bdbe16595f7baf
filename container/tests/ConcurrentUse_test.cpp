// The container's promises to threaded callers: the cipher may run on several threads
// at once, and a decoded reader may be applied from several threads at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "container/ContainerCodec.h"
#include "container/DesCipher.h"

namespace clip::container {

namespace {

using Bytes = std::vector<std::uint8_t>;

template <typename Work>
std::vector<int> RunOnThreads(std::size_t count, Work work) {
  std::vector<int> failures(count, 0);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < count; ++t) threads.emplace_back([&, t] { failures[t] = work(t); });
  for (auto& thread : threads) thread.join();
  return failures;
}

TEST(ConcurrentUse, CipherCallsOnManyThreadsAgree) {
  // The first call on any thread sets up the shared provider context.
  Bytes plain(128);
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i);
  const auto failures = RunOnThreads(4, [&](std::size_t) {
    int bad = 0;
    for (int round = 0; round < 100; ++round) {
      Bytes cipher(136);
      Bytes back(144);
      if (DesCipher::Encrypt(plain.data(), 128, cipher.data(), 136) != 136 ||
          DesCipher::Decrypt(cipher.data(), 136, back.data(), 144) != 128 ||
          !std::equal(plain.begin(), plain.end(), back.begin())) {
        ++bad;
      }
    }
    return bad;
  });
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(ConcurrentUse, DecodedReaderServesThreadsAtOnce) {
  std::mt19937 generator(3);
  Bytes media(5000);
  for (auto& b : media) b = static_cast<std::uint8_t>(generator());

  ContainerCodec writer;
  const std::uint8_t* key = writer.MakeBodyKey();
  Bytes chunk(key, key + 32);
  chunk.insert(chunk.end(), media.begin(), media.end());
  Bytes file(chunk.size() + 40);
  file.resize(writer.EncodeFirstChunk(chunk.data(), static_cast<std::uint32_t>(chunk.size()),
                                      file.data(), static_cast<std::uint32_t>(file.size())));
  ASSERT_EQ(file.size(), 5072u);

  ContainerCodec reader;
  Bytes start(file.begin(), file.begin() + 256);
  Bytes head(256);
  ASSERT_EQ(reader.DecodeHead(start.data(), 256, head.data(), 256, true), 96u);
  // No descramble has run yet: every thread's first call must find the tables ready.
  const auto failures = RunOnThreads(4, [&](std::size_t t) {
    int bad = 0;
    for (std::size_t m = 96 + t * 7; m + 300 <= media.size(); m += 211) {
      Bytes piece(file.begin() + static_cast<std::ptrdiff_t>(m + 72),
                  file.begin() + static_cast<std::ptrdiff_t>(m + 372));
      reader.DescrambleAtFileOffset(piece.data(), 300, m + 72);
      if (!std::equal(piece.begin(), piece.end(), media.begin() + static_cast<std::ptrdiff_t>(m))) {
        ++bad;
      }
    }
    return bad;
  });
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace

}  // namespace clip::container
