#pragma once
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace clip::http {

// Owns one event loop and the threads that run it. The loopback server derives
// from it and runs every completion handler on the pool's threads.
class io_thread_pool {
 public:
  // Creates the event loop; throws std::runtime_error("io_thread_pool size is 0") for size 0.
  explicit io_thread_pool(std::uint32_t pool_size);
  // Stops and joins threads that are still running, so a forgotten stop() cannot abort the
  // process through a joinable std::thread.
  virtual ~io_thread_pool();

  io_thread_pool(const io_thread_pool&) = delete;
  io_thread_pool& operator=(const io_thread_pool&) = delete;

  // Starts pool_size threads that run the event loop until it is stopped; returns at once.
  virtual void run();
  // Stops the event loop, joins every thread and marks the pool stopped.
  virtual void stop();
  // True once stop() has finished.
  virtual bool is_stopped() const;

 protected:
  // The event loop every I/O object of the derived server is bound to.
  boost::asio::io_context& io_context() { return io_context_; }
  // True between run() and the end of stop().
  bool is_running() const { return !threads_.empty(); }

 private:
  // Runs the event loop on one of the pool's threads until stop().
  void run_loop();

  boost::asio::io_context io_context_;
  // Keeps run() from returning while the loop is momentarily idle; only stop() ends it.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::shared_ptr<std::thread>> threads_;
  std::uint32_t pool_size_;
  bool stopped_ = false;
};

}  // namespace clip::http
