// Throughput of the body keystream next to memcpy over the same buffers. The goal is
// at least 0.8 x memcpy on 64 MiB; compare the bytes_per_second columns.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "container/BodyKeystream.h"

using clip::container::BodyKeystream;

namespace {

const std::uint8_t kKey[33] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
// Non-zero and unaligned, both in the keystream period and in memory.
constexpr std::uint64_t kStartPosition = 1234567;
constexpr std::size_t kBufferShift = 3;

void BM_KeystreamXor(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> buffer(len + kBufferShift, 0x5A);
  BodyKeystream keystream;
  keystream.Prepare(kKey, 32);
  for (auto _ : state) {
    keystream.ApplyAt(buffer.data() + kBufferShift, static_cast<std::int32_t>(len), kStartPosition,
                      kKey, 32);
    benchmark::DoNotOptimize(buffer.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(len));
}

void BM_Memcpy(benchmark::State& state) {
  const auto len = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> from(len + kBufferShift, 0x5A);
  std::vector<std::uint8_t> to(len + kBufferShift, 0);
  for (auto _ : state) {
    std::memcpy(to.data() + kBufferShift, from.data() + kBufferShift, len);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(len));
}

constexpr std::int64_t k16KiB = 16 << 10;
constexpr std::int64_t k64MiB = 64 << 20;

}  // namespace

BENCHMARK(BM_KeystreamXor)->Arg(k16KiB)->Arg(k64MiB);
BENCHMARK(BM_Memcpy)->Arg(k16KiB)->Arg(k64MiB);

BENCHMARK_MAIN();
