#include "player/http/io_thread_pool.h"

#include <stdexcept>

namespace clip::http {

namespace {

std::uint32_t checked_size(std::uint32_t pool_size) {
  if (pool_size == 0) throw std::runtime_error("io_thread_pool size is 0");
  return pool_size;
}

}  // namespace

io_thread_pool::io_thread_pool(std::uint32_t pool_size)
    : work_(boost::asio::make_work_guard(io_context_)), pool_size_(checked_size(pool_size)) {}

io_thread_pool::~io_thread_pool() {
  if (!threads_.empty()) io_thread_pool::stop();
}

void io_thread_pool::run() {
  for (std::uint32_t i = 0; i < pool_size_; ++i) {
    threads_.push_back(std::make_shared<std::thread>([this] { run_loop(); }));
  }
}

void io_thread_pool::run_loop() {
  // An exception out of one handler (memory running out while a request is answered, say)
  // must not end the thread, and with it every connection and the process: the loop goes
  // on with the next handler, and stop() ends it as usual.
  for (;;) {
    try {
      io_context_.run();
      return;
    } catch (...) {
    }
  }
}

void io_thread_pool::stop() {
  io_context_.stop();
  for (const auto& thread : threads_) thread->join();
  threads_.clear();
  stopped_ = true;
}

bool io_thread_pool::is_stopped() const {
  return stopped_;
}

}  // namespace clip::http
