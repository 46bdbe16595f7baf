#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "player/media/decrypting_media_source.h"
#include "player/media/media_registry.h"
#include "player/media/media_responder.h"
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

// An FLV of video tags of tag_bytes each, 40 ms apart, a keyframe every tenth, with no metadata
// and so no index of its own: only a scan of every tag finds its keyframes.
std::string PlainFlv(std::size_t tags, std::size_t tag_bytes) {
  std::string flv("FLV\x01\x01\0\0\0\x09\0\0\0\0", 13);
  const auto put = [&flv](std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) flv.push_back(static_cast<char>(value >> (8 * i)));
  };
  for (std::size_t i = 0; i < tags; ++i) {
    const std::uint64_t ms = i * 40;
    flv.push_back(9);
    put(tag_bytes, 3);
    put(ms & 0xFFFFFF, 3);
    put(ms >> 24, 1);
    put(0, 3);
    flv.push_back(static_cast<char>(i % 10 == 0 ? 0x17 : 0x27));
    flv.push_back(1);
    flv.append(tag_bytes - 2, static_cast<char>(i));
    put(11 + tag_bytes, 4);
  }
  return flv;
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

// Playing the start of a remote FLV that has no index of its own fetches what is played and its
// read-ahead, never the rest of the file for a keyframe index nobody asked for.
TEST(RemoteMediaSource, PlayingTheStartOfAnUnindexedFlvFetchesOnlyItsStart) {
  const std::string flv = PlainFlv(1024, 4096);  // 4 MiB, 64 units
  LoopbackHttpServer server(
      [&](const LoopbackHttpServer::Request& r) { return ServeRange(r, flv, "\"v\""); });
  media_registry registry;
  g_mediaRegistry = &registry;
  const std::string name = "0123456789ABCDEF0123456789ABCDEF";
  registry.set_current_media(name, server.Url("/lesson.flv"));
  {
    media_responder responder;
    ASSERT_TRUE(responder.open("/player/" + name, 0));
    std::size_t streamed = 0;
    for (std::uint32_t now = 100; streamed < 256 * 1024 && now < 100000; now += 10) {
      responder.refresh();
      const media_responder::chunk c = responder.next_chunk(now);
      ASSERT_NE(c.action, media_responder::step::failed);
      if (c.action == media_responder::step::write) streamed += c.size;
    }
    ASSERT_GE(streamed, 256u * 1024);
    decrypting_media_source* source = registry.acquire("\\player\\" + name);
    ASSERT_NE(source, nullptr);
    for (int i = 0;
         i < 20000 && source->keyframe_index().poll() == keyframe_index_builder::state::building;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(source->keyframe_index().poll(), keyframe_index_builder::state::idle);
    registry.release(source);
    responder.release_source();
  }
  registry.close_all_sources();
  g_mediaRegistry = nullptr;
  // The start, its read-ahead and the heads each open reads: a fraction of the 64 units.
  EXPECT_LT(server.body_bytes_sent(), 24 * remote::FetchGrid::kUnitBytes);
}

// The index the page asks for to seek in a remote FLV that has none of its own comes from
// searches, a few reads each, not from a scan of the whole file; every keyframe it lists is one.
TEST(RemoteMediaSource, TheIndexOfAnUnindexedFlvIsFoundWithoutReadingItWhole) {
  const std::size_t tag_bytes = 4096;
  const std::string flv = PlainFlv(16384, tag_bytes);  // 64 MiB, 1024 units
  LoopbackHttpServer server(
      [&](const LoopbackHttpServer::Request& r) { return ServeRange(r, flv, "\"v\""); });
  media_registry registry;
  g_mediaRegistry = &registry;
  const std::string name = "0123456789ABCDEF0123456789ABCDEF";
  registry.set_current_media(name, server.Url("/lesson.flv"));
  std::string json;
  {
    media_responder responder;
    ASSERT_TRUE(responder.open_index("/player/" + name));
    media_responder::index_step step = media_responder::index_step::building;
    for (int i = 0; i < 60000 && step == media_responder::index_step::building; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      step = responder.poll_index();
    }
    ASSERT_EQ(step, media_responder::index_step::ready);
    json = responder.index_json();
    responder.release_source();
  }
  registry.close_all_sources();
  g_mediaRegistry = nullptr;

  const std::size_t list = json.find("\"positions\":[");
  ASSERT_NE(list, std::string::npos) << json;
  std::vector<std::uint64_t> positions;
  for (std::size_t at = list + 13; at < json.size() && json[at] != ']';) {
    std::size_t used = 0;
    positions.push_back(std::stoull(json.substr(at), &used));
    at += used + (json[at + used] == ',' ? 1 : 0);
  }
  EXPECT_GE(positions.size(), 16u) << json;
  const std::uint64_t tag_span = 11 + tag_bytes + 4;
  for (const std::uint64_t position : positions) {
    EXPECT_EQ((position - 13) % (10 * tag_span), 0u) << position;
  }
  EXPECT_LT(server.body_bytes_sent(), flv.size() / 4);
}

}  // namespace
}  // namespace clip::media
