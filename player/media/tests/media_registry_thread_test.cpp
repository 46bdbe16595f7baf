#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "player/media/media_registry.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {

using clip::container::kStatusOk;

namespace {

const std::string kNames[] = {"0123456789ABCDEF0123456789ABCDEF",
                              "FEDCBA9876543210FEDCBA9876543210"};
// Each worker runs at least this many rounds, and on until the window has switched
// the current media often enough to have overlapped it.
constexpr int kRounds = 400;
constexpr int kMinSwitches = 200;

class MediaRegistryThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 2; ++i) {
      media_[i] = media_test_files::random_bytes(3000 + static_cast<std::size_t>(i) * 100,
                                                 static_cast<std::uint32_t>(i));
      paths_[i] = files_.write_protected("clip" + std::to_string(i) + ".frmv", media_[i]);
    }
    registry_.set_current_media(kNames[0], paths_[0]);
  }

  // The window thread switching the current media back and forth until told to stop.
  std::thread switch_media(const std::atomic<bool>& stop) {
    return std::thread([this, &stop] {
      for (int i = 0; !stop.load(); i ^= 1) {
        registry_.set_current_media(kNames[i], paths_[i]);
        ++switches_;
        std::this_thread::yield();
      }
    });
  }

  bool keep_going(int round) const { return round < kRounds || switches_.load() < kMinSwitches; }

  void expect_all_released() {
    for (const auto& name : kNames) {
      registry_.set_current_media(name, paths_[name == kNames[0] ? 0 : 1]);
      decrypting_media_source* source = registry_.acquire("\\player\\" + name);
      ASSERT_NE(source, nullptr);
      EXPECT_EQ(source->ref_count(), 1) << name;  // nothing left over from the threads
      registry_.release(source);
    }
    // Only the current media's source stays once nobody holds the other.
    EXPECT_EQ(registry_.source_count(), 1u);
  }

  media_test_files files_;
  std::vector<std::uint8_t> media_[2];
  std::string paths_[2];
  std::atomic<int> switches_{0};
  media_registry registry_;
};

// The server's one I/O thread acquires, reads and releases while the window changes
// the current media.
TEST_F(MediaRegistryThreads, IoThreadReadsWhileTheWindowSwitchesMedia) {
  std::atomic<bool> stop{false};
  std::thread window = switch_media(stop);
  int served = 0;
  for (int round = 0; keep_going(round); ++round) {
    const int which = round % 2;
    decrypting_media_source* source = registry_.acquire("\\player\\" + kNames[which]);
    if (source == nullptr) {
      continue;  // that name was not current at the time
    }
    ++served;
    std::vector<std::uint8_t> out(source->media_size());
    std::uint32_t count = 0;
    EXPECT_EQ(source->read_at(out.data(), static_cast<std::uint32_t>(out.size()), 0, &count),
              kStatusOk);
    EXPECT_EQ(out, media_[which]);
    registry_.release(source);
  }
  stop = true;
  window.join();
  EXPECT_GT(served, 0);
  expect_all_released();
}

// Two threads acquiring the same names at once still share one source per name.
TEST_F(MediaRegistryThreads, ConcurrentAcquiresShareOneSourcePerName) {
  std::atomic<bool> stop{false};
  std::thread window = switch_media(stop);
  auto hammer = [this](int first) {
    for (int round = 0; keep_going(round); ++round) {
      const auto& name = kNames[(round + first) % 2];
      registry_.release(registry_.acquire("\\player\\" + name));
    }
  };
  std::thread one(hammer, 0);
  std::thread two(hammer, 1);
  one.join();
  two.join();
  stop = true;
  window.join();
  expect_all_released();
}

// Two requests for a name nobody has opened yet both open a file outside the lock; the
// registry must still end up with one source, held by both.
TEST_F(MediaRegistryThreads, SimultaneousFirstAcquiresGetTheSameSource) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    media_registry registry;
    registry.set_current_media(kNames[0], paths_[0]);
    // Both threads spin at the gate so that their requests really start together.
    std::atomic<int> waiting{0};
    std::atomic<bool> go{false};
    decrypting_media_source* got[2] = {nullptr, nullptr};
    auto request = [&](int i) {
      ++waiting;
      while (!go.load()) {
      }
      got[i] = registry.acquire("\\player\\" + kNames[0]);
    };
    std::thread one(request, 0);
    std::thread two(request, 1);
    while (waiting.load() < 2) {
      std::this_thread::yield();
    }
    go = true;
    one.join();
    two.join();
    ASSERT_NE(got[0], nullptr);
    ASSERT_EQ(got[0], got[1]);
    EXPECT_EQ(got[0]->ref_count(), 2);
    EXPECT_EQ(registry.source_count(), 1u);
  }
}

}  // namespace

}  // namespace clip::media
