#include "player/http/io_thread_pool.h"

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>

namespace clip::http {

namespace {

// Exposes the loop so a test can post work onto the pool.
class test_pool : public io_thread_pool {
 public:
  using io_thread_pool::io_context;
  using io_thread_pool::io_thread_pool;
};

TEST(io_thread_pool, SizeZeroIsRefused) {
  try {
    test_pool pool(0);
    FAIL() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()), "io_thread_pool size is 0");
  }
}

TEST(io_thread_pool, RunsPostedWorkOnItsThreadsUntilStopped) {
  test_pool pool(2);
  std::atomic<int> done{0};
  std::atomic<bool> on_other_thread{true};
  const std::thread::id caller = std::this_thread::get_id();
  pool.run();
  // The loop keeps running while idle: work posted later is still executed.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  for (int i = 0; i < 10; ++i) {
    boost::asio::post(pool.io_context(), [&] {
      if (std::this_thread::get_id() == caller) on_other_thread = false;
      ++done;
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (done < 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(done, 10);
  EXPECT_TRUE(on_other_thread);
  EXPECT_FALSE(pool.is_stopped());
  pool.stop();
  EXPECT_TRUE(pool.is_stopped());
}

// A handler that throws must not end the loop's thread (and the process with it).
TEST(io_thread_pool, KeepsRunningAfterAHandlerThrows) {
  test_pool pool(1);
  pool.run();
  std::atomic<bool> ran_after{false};
  boost::asio::post(pool.io_context(), [] { throw std::bad_alloc(); });
  boost::asio::post(pool.io_context(), [] { throw std::runtime_error("a handler failed"); });
  boost::asio::post(pool.io_context(), [&] { ran_after = true; });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ran_after && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(ran_after);
  pool.stop();
  EXPECT_TRUE(pool.is_stopped());
}

}  // namespace

}  // namespace clip::http
