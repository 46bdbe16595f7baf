#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "player/media/decrypting_media_source.h"
#include "remote/FetchGrid.h"
#include "remote/tests/LoopbackHttpServer.h"

namespace clip::media {
namespace {

using remote::testing::LoopbackHttpServer;
using remote::testing::ServeRange;

std::string Bytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Read(decrypting_media_source& source, std::uint64_t offset, std::uint32_t count,
                 container::Status* status) {
  std::string out(count, '\0');
  std::uint32_t got = 0;
  *status = source.read_at(out.data(), count, offset, &got);
  out.resize(got);
  return out;
}

// A file replaced on the server while it plays: the stream ends, the window is told once
// which media's file changed, and the same viewing never goes on with the new file (the page's
// reconnect after the cut is refused); the next viewing plays the new file.
TEST(RemoteMediaSource, AFileChangedOnTheServerEndsItsViewingAndIsTold) {
  const std::string before = Bytes(remote::FetchGrid().UnitStart(10), 1);
  const std::string after = Bytes(before.size(), 2);
  std::atomic<bool> replaced{false};
  LoopbackHttpServer server([&](const LoopbackHttpServer::Request& r) {
    return replaced ? ServeRange(r, after, "\"two\"") : ServeRange(r, before, "\"one\"");
  });
  std::mutex lock;
  std::vector<std::string> told;
  decrypting_media_source::on_remote_change([&](const std::string& name) {
    const std::lock_guard guard(lock);
    told.push_back(name);
  });
  const std::string url = server.Url("/lesson.mp4");

  decrypting_media_source viewing;
  ASSERT_TRUE(viewing.open_source("a", url));
  container::Status status = 0;
  ASSERT_EQ(Read(viewing, 0, 1000, &status), before.substr(0, 1000));
  replaced = true;
  const std::uint64_t far = remote::FetchGrid().UnitStart(6);
  EXPECT_EQ(Read(viewing, far, 1000, &status), "");
  EXPECT_NE(status, container::kStatusOk);
  Read(viewing, far, 1000, &status);  // told once, however often it is read
  EXPECT_NE(viewing.remote_error().find("changed"), std::string::npos) << viewing.remote_error();
  {
    const std::lock_guard guard(lock);
    EXPECT_EQ(told, std::vector<std::string>{"a"});
  }

  viewing.release_user();
  EXPECT_FALSE(viewing.open_source("a", url));
  EXPECT_NE(viewing.remote_error().find("changed"), std::string::npos);

  decrypting_media_source next;
  ASSERT_TRUE(next.open_source("b", url)) << next.remote_error();
  EXPECT_EQ(Read(next, far, 1000, &status), after.substr(far, 1000));
  decrypting_media_source::on_remote_change(nullptr);
}

}  // namespace
}  // namespace clip::media
