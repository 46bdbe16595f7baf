#include "player/media/media_responder.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "player/media/decrypting_media_source.h"
#include "player/media/media_registry.h"
#include "player/media/tests/media_test_files.h"
#include "player/media/tests/timed_media.h"

namespace clip::media {

namespace {

constexpr char kName[] = "0123456789ABCDEF0123456789ABCDEF";

class MediaResponderTest : public testing::Test {
 protected:
  void SetUp() override { g_mediaRegistry = &registry_; }
  void TearDown() override {
    registry_.close_all_sources();
    g_mediaRegistry = nullptr;
  }

  // Makes path the current media and opens a responder on it from start.
  void open(media_responder& responder, const std::string& path, std::uint64_t start) {
    registry_.set_current_media(kName, path);
    ASSERT_TRUE(responder.open(std::string("/player/") + kName, start));
  }

  // Runs the stream to its end, one pass each 10 ticks, and returns the bytes and chunk sizes.
  static std::vector<std::uint8_t> drain(media_responder& responder,
                                         std::vector<std::size_t>* chunk_sizes = nullptr) {
    std::vector<std::uint8_t> body;
    for (std::uint32_t now = 100; !responder.finished() && now < 100000; now += 10) {
      responder.refresh();
      const media_responder::chunk c = responder.next_chunk(now);
      if (c.action == media_responder::step::failed) break;
      if (c.action == media_responder::step::stalled) continue;
      body.insert(body.end(), c.data, c.data + c.size);
      if (chunk_sizes != nullptr) chunk_sizes->push_back(c.size);
    }
    return body;
  }

  // Waits until the index build of the current media has read what it can of its play time.
  void wait_for_duration_lookup() {
    decrypting_media_source* source = registry_.acquire(std::string("\\player\\") + kName);
    ASSERT_NE(source, nullptr);
    for (int i = 0;
         i < 5000 && source->keyframe_index().poll() == keyframe_index_builder::state::building;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    registry_.release(source);
  }

  // One write: the tick it started at and its size.
  struct write {
    std::uint32_t tick;
    std::size_t size;
    bool operator==(const write&) const = default;
  };

  // Runs the stream for a second of ticks as the connection does: a refresh each tick, and after a
  // stall, chunks one after another (each write completing at once) until one stalls.
  static std::vector<write> drive_one_second(media_responder& responder) {
    std::vector<write> writes;
    // The passes right after the header block: fast media goes at once, the written pace waits
    // for the first tick.
    for (std::uint32_t now = 90; now < 1100 && !responder.finished(); now += 10) {
      if (now != 90 && !responder.refresh()) continue;
      for (;;) {
        const media_responder::chunk c = responder.next_chunk(now);
        if (c.action != media_responder::step::write) break;
        writes.push_back({now, c.size});
      }
    }
    return writes;
  }

  media_registry registry_;
  media_test_files files_;
};

// The rate comes from the file's own header: media of unknown rate and slow media give the same
// chunks on the same ticks; fast media goes at twice its rate.
TEST_F(MediaResponderTest, MediaRateFromTheFileDecidesThePace) {
  constexpr std::size_t kSize = 10'000'000;
  const std::vector<write> unknown = [&] {
    media_responder responder;
    open(responder, files_.write_plain("unknown.flv", media_test_files::random_bytes(kSize, 1)), 0);
    wait_for_duration_lookup();
    EXPECT_EQ(responder.paced_rate(), 0u);
    return drive_one_second(responder);
  }();
  ASSERT_EQ(unknown.size(), 100u) << "one chunk per tick";

  struct row {
    const char* what;
    std::uint32_t duration_ms;
    std::uint64_t paced_rate;
  };
  for (const row& r :
       std::vector<row>{{"slow: 0.5 MB/s", 20'000, 0}, {"fast: 4 MB/s", 2'500, 8'000'000}}) {
    SCOPED_TRACE(r.what);
    for (const bool is_protected : {false, true}) {
      const std::vector<std::uint8_t> mp4 = timed_mp4(kSize, r.duration_ms, 2);
      media_responder responder;
      open(responder,
           is_protected ? files_.write_protected("timed.mp4.frmv", mp4)
                        : files_.write_plain("timed.mp4", mp4),
           0);
      wait_for_duration_lookup();
      const std::vector<write> writes = drive_one_second(responder);
      EXPECT_EQ(responder.paced_rate(), r.paced_rate);
      if (r.paced_rate == 0) {
        EXPECT_EQ(writes, unknown);
      } else {
        std::size_t sent = 0;
        for (const write& w : writes) sent += w.size;
        EXPECT_GE(sent, 8'000'000u) << "twice 4 MB/s over the second";
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().tick, 90u) << "the first media leaves with the header block";
      }
    }
  }
}

TEST_F(MediaResponderTest, StreamsPlainAndProtectedMediaFromAnyStart) {
  const std::vector<std::uint8_t> media = media_test_files::random_bytes(70000, 7);
  const std::vector<std::uint8_t> header(flv_seek_header.begin(), flv_seek_header.end());
  for (const bool is_protected : {false, true}) {
    const std::string path = is_protected ? files_.write_protected("clip.flv.frmv", media)
                                          : files_.write_plain("clip.flv", media);
    for (const std::uint64_t start : {0u, 1u, 95u, 96u, 1000u, 69999u}) {
      SCOPED_TRACE(testing::Message() << "protected " << is_protected << " start " << start);
      media_responder responder;
      open(responder, path, start);
      std::vector<std::uint8_t> expected = start != 0 ? header : std::vector<std::uint8_t>{};
      expected.insert(expected.end(), media.begin() + static_cast<std::ptrdiff_t>(start),
                      media.end());
      EXPECT_EQ(responder.content_length(), expected.size());
      std::vector<std::size_t> sizes;
      EXPECT_EQ(drain(responder, &sizes), expected);
      for (const std::size_t size : sizes) EXPECT_LE(size, 16384u);
      responder.release_source();
    }
  }
}

TEST_F(MediaResponderTest, SeekHeaderIsTheThirteenFlvBytes) {
  EXPECT_EQ(std::vector<std::uint8_t>(flv_seek_header.begin(), flv_seek_header.end()),
            (std::vector<std::uint8_t>{0x46, 0x4C, 0x56, 0x01, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00,
                                       0x00, 0x00, 0x09}));
}

TEST_F(MediaResponderTest, RefusesMediaThatIsNotCurrent) {
  const std::string path = files_.write_plain("clip.flv", {1, 2, 3});
  registry_.set_current_media(kName, path);
  media_responder responder;
  EXPECT_FALSE(responder.open("/player/0000", 0));
  EXPECT_FALSE(responder.open(std::string("/") + kName, 0));
  g_mediaRegistry = nullptr;
  EXPECT_FALSE(responder.open(std::string("/player/") + kName, 0));
}

TEST_F(MediaResponderTest, ExtensionComesFromTheSourceFileName) {
  struct row {
    std::string file;
    std::string extension;
  };
  std::filesystem::create_directories(files_.path_of("dir.old"));
  for (const row& r : std::vector<row>{{"a.mp4", "mp4"},
                                       {"a.MP4", "MP4"},
                                       {"a.flv.frmv", "frmv"},
                                       {"noext", ""},
                                       {"dir.old/file", ""}}) {
    SCOPED_TRACE(r.file);
    media_responder responder;
    open(responder, files_.write_plain(r.file, {1, 2, 3}), 0);
    EXPECT_EQ(responder.source_extension(), r.extension);
    responder.release_source();
  }
}

TEST_F(MediaResponderTest, ReadThatDeliversNothingFailsTheStream) {
  const std::string path = files_.write_plain("clip.flv", media_test_files::random_bytes(50000, 3));
  media_responder responder;
  open(responder, path, 0);
  responder.refresh();
  ASSERT_EQ(responder.next_chunk(100).action, media_responder::step::write);
  std::filesystem::resize_file(path, 1000);  // the file shrinks under the stream
  responder.refresh();
  EXPECT_EQ(responder.next_chunk(110).action, media_responder::step::failed);
  EXPECT_FALSE(responder.finished());
}

// Another request for the same media finds the file's head damaged and the registry closes
// the shared file: the running stream must end instead of waiting for bytes forever.
TEST_F(MediaResponderTest, SourceClosedUnderTheStreamFailsIt) {
  const std::string path =
      files_.write_protected("clip.frmv", media_test_files::random_bytes(50000, 8));
  media_responder responder;
  open(responder, path, 0);
  responder.refresh();
  ASSERT_EQ(responder.next_chunk(100).action, media_responder::step::write);

  std::vector<std::uint8_t> damaged = media_test_files::read_file(path);
  damaged[32 + 136 - 9] ^= 0xFF;  // breaks the head's padding
  files_.write_plain("clip.frmv", damaged);
  ASSERT_EQ(registry_.acquire(std::string("\\player\\") + kName), nullptr);

  EXPECT_TRUE(responder.refresh()) << "the stream must run a pass now, not wait";
  EXPECT_EQ(responder.next_chunk(110).action, media_responder::step::failed);
}

TEST_F(MediaResponderTest, ReleaseGivesTheReferenceBackOnce) {
  const std::string path = files_.write_plain("clip.flv", {1, 2, 3});
  media_responder first;
  media_responder second;
  open(first, path, 0);
  open(second, path, 0);
  decrypting_media_source* source = registry_.acquire(std::string("\\player\\") + kName);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->ref_count(), 3);
  first.release_source();
  first.release_source();
  EXPECT_EQ(source->ref_count(), 2);
  second.release_source();
  registry_.release(source);
  EXPECT_EQ(source->ref_count(), 0);
  EXPECT_TRUE(source->is_finished());
  EXPECT_EQ(first.next_chunk(1000).action, media_responder::step::failed);
}

}  // namespace

}  // namespace clip::media
