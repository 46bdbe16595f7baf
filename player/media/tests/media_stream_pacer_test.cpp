#include "player/media/media_stream_pacer.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace clip::media {

namespace {

// Plays a whole stream whose every pass reads what it asks for, one pass every `gap` ticks
// with a refresh before each, and returns the chunk sizes (header bytes included).
std::vector<std::uint32_t> run_stream(std::uint64_t media_size, std::uint64_t start,
                                      std::uint32_t gap = 10) {
  media_stream_pacer pacer;
  pacer.open(media_size, start);
  std::vector<std::uint32_t> chunks;
  std::uint64_t expected_offset = start;
  for (std::uint32_t now = 1000; !pacer.finished() && chunks.size() < 1000; now += gap) {
    pacer.refresh(media_size > start ? media_size - start : 0);
    const media_stream_pacer::pass p = pacer.begin_pass(now);
    if (!p.send) continue;
    if (p.media_bytes != 0) {
      EXPECT_EQ(p.media_offset, expected_offset) << "media must go out in order, once each";
    }
    expected_offset += p.media_bytes;
    pacer.end_pass(p, p.media_bytes, now);
    chunks.push_back(p.header_bytes + p.media_bytes);
  }
  EXPECT_EQ(pacer.produced(), pacer.content_length());
  return chunks;
}

TEST(MediaStreamPacer, WorkedExampleWithAndWithoutStartOffset) {
  media_stream_pacer pacer;
  pacer.open(40000, 1000);
  EXPECT_EQ(pacer.content_length(), 39013u);
  EXPECT_EQ(run_stream(40000, 1000), (std::vector<std::uint32_t>{16384, 16384, 6245}));

  pacer.open(40000, 0);
  EXPECT_EQ(pacer.content_length(), 40000u);
  EXPECT_EQ(run_stream(40000, 0), (std::vector<std::uint32_t>{16384, 16384, 7232}));
}

TEST(MediaStreamPacer, FirstChunkOfASeekCarriesTheHeaderAndMediaFromTheStart) {
  media_stream_pacer pacer;
  pacer.open(40000, 1000);
  pacer.refresh(39000);
  const media_stream_pacer::pass first = pacer.begin_pass(100);
  ASSERT_TRUE(first.send);
  EXPECT_EQ(first.header_bytes, 13u);
  EXPECT_EQ(first.media_bytes, 16371u);
  EXPECT_EQ(first.media_offset, 1000u);
  pacer.end_pass(first, first.media_bytes, 100);
  const media_stream_pacer::pass second = pacer.begin_pass(110);
  EXPECT_EQ(second.header_bytes, 0u);
  EXPECT_EQ(second.media_offset, 17371u);
}

TEST(MediaStreamPacer, NothingLeavesBeforeTheFirstRefresh) {
  media_stream_pacer pacer;
  pacer.open(40000, 0);
  EXPECT_FALSE(pacer.begin_pass(100).send);
  EXPECT_TRUE(pacer.stalled());
  EXPECT_TRUE(pacer.refresh(40000)) << "a stalled stream resumes on the next tick";
  EXPECT_TRUE(pacer.begin_pass(110).send);
  EXPECT_FALSE(pacer.stalled());
}

TEST(MediaStreamPacer, TwoWritesStartAtLeastFiveTicksApartAcrossTheWrap) {
  for (const std::uint32_t first_tick : {1000u, 0xFFFFFFFEu}) {
    SCOPED_TRACE(first_tick);
    media_stream_pacer pacer;
    pacer.open(100000, 0);
    pacer.refresh(100000);
    media_stream_pacer::pass p = pacer.begin_pass(first_tick);
    ASSERT_TRUE(p.send);
    pacer.end_pass(p, p.media_bytes, first_tick);
    for (std::uint32_t later = 0; later < 5; ++later) {
      EXPECT_FALSE(pacer.begin_pass(first_tick + later).send) << later;
      EXPECT_TRUE(pacer.stalled());
    }
    p = pacer.begin_pass(first_tick + 5);
    EXPECT_TRUE(p.send);
    EXPECT_EQ(p.media_offset, 16384u);
  }
}

TEST(MediaStreamPacer, StalledStreamResumesOnRefreshOnly) {
  media_stream_pacer pacer;
  pacer.open(100000, 0);
  EXPECT_FALSE(pacer.refresh(100000)) << "nothing stalled yet";
  media_stream_pacer::pass p = pacer.begin_pass(50);
  pacer.end_pass(p, p.media_bytes, 50);
  // The write completes at once; the pass it starts is too early and stalls.
  EXPECT_FALSE(pacer.begin_pass(51).send);
  EXPECT_TRUE(pacer.refresh(100000));
  p = pacer.begin_pass(60);
  ASSERT_TRUE(p.send);
  pacer.end_pass(p, p.media_bytes, 60);
  EXPECT_FALSE(pacer.refresh(100000)) << "a stream that just sent is not stalled";
}

TEST(MediaStreamPacer, BudgetCapsPassesUntilTheNextRefreshRaisesIt) {
  media_stream_pacer pacer;
  pacer.open(10'000'000, 0);
  EXPECT_EQ(pacer.send_budget(), media_stream_pacer::kOpeningBudget);
  pacer.refresh(10'000'000);
  EXPECT_EQ(pacer.send_budget(), media_stream_pacer::kBudgetFloor);
  std::uint32_t now = 100;
  std::uint64_t sent = 0;
  std::uint32_t last_chunk = 0;
  // Without refreshes the stream reads exactly the budget, the last pass cut short by it.
  for (int pass = 0; pass < 40; ++pass, now += 5) {
    const media_stream_pacer::pass p = pacer.begin_pass(now);
    if (!p.send) break;
    pacer.end_pass(p, p.media_bytes, now);
    sent += p.media_bytes;
    last_chunk = p.media_bytes;
  }
  EXPECT_EQ(sent, static_cast<std::uint64_t>(media_stream_pacer::kBudgetFloor));
  EXPECT_EQ(last_chunk, 524200u % 16384u);
  EXPECT_EQ(pacer.send_budget(), 0);
  EXPECT_FALSE(pacer.begin_pass(now + 100).send);
  EXPECT_TRUE(pacer.refresh(10'000'000));
  EXPECT_EQ(pacer.send_budget(), media_stream_pacer::kBudgetFloor);
  EXPECT_TRUE(pacer.begin_pass(now + 200).send);
}

TEST(MediaStreamPacer, ShortReadsAreCountedAsSentAndTheRestFollows) {
  media_stream_pacer pacer;
  pacer.open(20000, 0);
  pacer.refresh(20000);
  media_stream_pacer::pass p = pacer.begin_pass(10);
  pacer.end_pass(p, 100, 10);
  EXPECT_EQ(pacer.produced(), 100u);
  p = pacer.begin_pass(20);
  EXPECT_EQ(p.media_offset, 100u);
  EXPECT_EQ(p.media_bytes, 16384u);
}

// Streams with nothing or only the header to send announce exactly what they send.
TEST(MediaStreamPacer, StreamsWithoutMediaAnnounceOnlyWhatExists) {
  struct row {
    std::uint64_t media_size;
    std::uint64_t start;
    std::uint64_t content_length;
    std::vector<std::uint32_t> chunks;
  };
  const std::vector<row> rows = {
      {0, 0, 0, {}},                   // empty media: empty body
      {40000, 40000, 13, {13}},        // start at the end: the header alone
      {40000, 90000, 13, {13}},        // start far beyond the end
      {40000, 0xFFFFFFFBu, 13, {13}},  // a start of -5 taken as 32 unsigned bits
      {0, 7, 13, {13}},
      {1, 0, 1, {1}},
      {16371, 1, 16383, {16383}},  // header and media fill exactly one chunk
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.media_size << " from " << r.start);
    media_stream_pacer pacer;
    pacer.open(r.media_size, r.start);
    EXPECT_EQ(pacer.content_length(), r.content_length);
    EXPECT_EQ(pacer.finished(), r.content_length == 0);
    EXPECT_EQ(run_stream(r.media_size, r.start), r.chunks);
  }
}

TEST(MediaStreamPacer, HeaderOnlyStreamDoesNotWaitForMedia) {
  media_stream_pacer pacer;
  pacer.open(100, 200);
  const media_stream_pacer::pass p = pacer.begin_pass(10);
  ASSERT_TRUE(p.send);
  EXPECT_EQ(p.header_bytes, 13u);
  EXPECT_EQ(p.media_bytes, 0u);
  pacer.end_pass(p, 0, 10);
  EXPECT_TRUE(pacer.finished());
  EXPECT_FALSE(pacer.begin_pass(100).send);
}

}  // namespace

}  // namespace clip::media
