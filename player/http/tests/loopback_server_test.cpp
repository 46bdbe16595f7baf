#include "player/http/loopback_server.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <boost/asio/post.hpp>
#include <boost/system/system_error.hpp>

#include "player/http/tests/server_fixture.h"
#include "player/http/tests/test_client.h"
#include "player/media/decrypting_media_source.h"

namespace clip::http {

using clip::media::decrypting_media_source;
using clip::media::media_test_files;

namespace {

using server_test = server_fixture;

const std::string kPageRequest = "GET /player/player.html HTTP/1.1\r\n\r\n";

TEST_F(server_test, ListensOnTheReportedPortAndServes) {
  EXPECT_NE(port(), 0);
  EXPECT_NE(exchange(kPageRequest).find(kPageBody), std::string::npos);
}

TEST_F(server_test, ConstructionFailuresThrow) {
  EXPECT_THROW(loopback_server("127.0.0.1", std::to_string(port()), doc_root_),
               boost::system::system_error)
      << "the port is taken";
  EXPECT_THROW(loopback_server("127.0.0.1", "no-such-service-name", doc_root_),
               boost::system::system_error);
}

TEST_F(server_test, ClientIsQueuedBeforeRunAndAnsweredAfterIt) {
  loopback_server idle("127.0.0.1", "0", doc_root_);
  test_client client(idle.local_port());
  client.send(kPageRequest);
  EXPECT_EQ(client.read_at_least(1, std::chrono::milliseconds(200)), "");
  idle.run();
  const test_client::read_result result = client.read_to_end();
  EXPECT_TRUE(result.closed);
  EXPECT_NE(result.bytes.find(kPageBody), std::string::npos);
  idle.stop();
  EXPECT_TRUE(idle.is_stopped());
}

TEST_F(server_test, NewConnectionEndsARunningStreamAndTheSecondStreamRuns) {
  // Long enough (about 5 s at the pacing ceiling) to be running still when the test moves on.
  const std::size_t size = 8'000'000;
  decrypting_media_source* source =
      register_media(files_.write_plain("seek.flv", media_test_files::random_bytes(size, 2)));
  test_client first(port());
  first.send(media_request("0"));
  ASSERT_GE(first.read_at_least(40'000).size(), 40'000u);

  // A seek near the end: its stream is short, the first one is cut off by its arrival.
  test_client second(port());
  second.send(media_request(std::to_string(size - 30'000)));
  const test_client::read_result cut = first.read_to_end();
  EXPECT_TRUE(cut.closed);
  EXPECT_LT(cut.bytes.size() + 40'000, size);
  const test_client::read_result seek = second.read_to_end();
  EXPECT_TRUE(seek.closed);
  EXPECT_EQ(split_response(seek.bytes).body.size(), 30'000u + 13u);

  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  EXPECT_EQ(source->ref_count(), 0);
}

TEST_F(server_test, PageRequestAlsoEndsARunningStream) {
  decrypting_media_source* source =
      register_media(files_.write_plain("page.flv", media_test_files::random_bytes(8'000'000, 3)));
  test_client stream(port());
  stream.send(media_request("0"));
  ASSERT_GE(stream.read_at_least(20'000).size(), 20'000u);
  EXPECT_NE(exchange(kPageRequest).find(kPageBody), std::string::npos);
  EXPECT_TRUE(stream.read_to_end().closed);
  EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
}

TEST_F(server_test, StopWithAStreamRunningClosesEverythingAndFreesThePort) {
  decrypting_media_source* source =
      register_media(files_.write_plain("stop.flv", media_test_files::random_bytes(8'000'000, 6)));
  test_client stream(port());
  stream.send(media_request("0"));
  ASSERT_GE(stream.read_at_least(20'000).size(), 20'000u);
  test_client waiting(port());  // a connection still reading its request

  server_->stop();
  EXPECT_TRUE(server_->is_stopped());
  EXPECT_TRUE(source->is_finished()) << "stop() returns after every source was given back";
  EXPECT_EQ(source->ref_count(), 0);
  EXPECT_TRUE(stream.read_to_end(std::chrono::seconds(5)).closed);
  EXPECT_TRUE(waiting.read_to_end(std::chrono::seconds(5)).closed);
  EXPECT_FALSE(test_client::can_connect(port()));
  server_->stop();  // a second stop does nothing
}

TEST(loopback_server_lifecycle, StopBeforeRunAndDestructionWithoutStopReturn) {
  {
    loopback_server never_run("127.0.0.1", "0", ".");
    never_run.stop();
    EXPECT_TRUE(never_run.is_stopped());
  }
  {
    loopback_server running("127.0.0.1", "0", ".");
    running.run();
  }
}

// A server whose event loop a test may post work onto.
class exposed_server : public loopback_server {
 public:
  using io_thread_pool::io_context;
  using loopback_server::loopback_server;
};

// A handler that holds the server's I/O thread, once it runs, until released.
class held_loop {
 public:
  explicit held_loop(boost::asio::io_context& io) {
    boost::asio::post(io, [this, released = release_.get_future()] {
      holding_ = true;
      released.wait();
    });
  }
  void wait_until_holding() const {
    while (!holding_) std::this_thread::yield();
  }
  void release() { release_.set_value(); }

 private:
  std::promise<void> release_;
  std::atomic<bool> holding_{false};
};

// An accept that completes while stop() is already queued (the next client was waiting when
// the last accept was handled) must not start a connection after every other one was
// stopped: stop() leaves no client connected.
TEST(loopback_server_lifecycle, ConnectionAcceptedJustBeforeStopIsClosedByIt) {
  exposed_server server("127.0.0.1", "0", ".");
  server.run();
  held_loop first(server.io_context());
  first.wait_until_holding();
  test_client one(server.local_port());
  test_client two(server.local_port());
  // Queued behind the loop's next look at the sockets, which finds both clients waiting:
  // the first accept's handler runs after this one and starts the next accept, which
  // completes at once with the second client.
  held_loop second(server.io_context());
  first.release();
  second.wait_until_holding();
  std::thread stopper([&server] { server.stop(); });
  // Gives stop() time to queue its work while the loop is held, so that it lands between
  // the two accepts; the outcome must be the same whenever it lands.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  second.release();
  stopper.join();
  for (test_client* client : {&one, &two}) {
    const test_client::read_result result = client->read_to_end(std::chrono::seconds(5));
    EXPECT_TRUE(result.closed) << "a connection outlived stop()";
    EXPECT_EQ(result.bytes, "");
  }
}

// Lowers the descriptor limit so that the server's next accept fails, then lifts it again.
class descriptor_squeeze {
 public:
  descriptor_squeeze() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    // Fill every free descriptor below a small limit, then free exactly one for the client.
    rlimit tight = saved_;
    tight.rlim_cur = static_cast<rlim_t>(highest_open() + 8);
    setrlimit(RLIMIT_NOFILE, &tight);
    for (int fd = ::open("/dev/null", O_RDONLY); fd >= 0; fd = ::open("/dev/null", O_RDONLY)) {
      fillers_.push_back(fd);
    }
    ::close(fillers_.back());
    fillers_.pop_back();
  }
  ~descriptor_squeeze() { release(); }
  void release() {
    for (int fd : fillers_) ::close(fd);
    fillers_.clear();
    setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  static int highest_open() {
    int highest = 0;
    for (int fd = 0; fd < 4096; ++fd) {
      if (is_open(fd)) highest = fd;
    }
    return highest;
  }
  static bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

  rlimit saved_{};
  std::vector<int> fillers_;
};

TEST_F(server_test, AcceptingResumesAfterRunningOutOfDescriptors) {
  // Nothing between the squeeze and its release may need a descriptor, sanitizer checks on
  // fixture calls included.
  const unsigned short server_port = port();
  descriptor_squeeze squeeze;
  test_client client(server_port);  // takes the last descriptor; the server's accept fails
  client.send(kPageRequest);
  EXPECT_EQ(client.read_at_least(1, std::chrono::milliseconds(300)), "");
  squeeze.release();
  // Housekeeping (every 3 s) starts accepting again and the queued client is served.
  const test_client::read_result result = client.read_to_end(std::chrono::seconds(10));
  EXPECT_TRUE(result.closed);
  EXPECT_NE(result.bytes.find(kPageBody), std::string::npos);
}

}  // namespace

}  // namespace clip::http
