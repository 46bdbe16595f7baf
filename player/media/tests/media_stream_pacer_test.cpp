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

// One write of a driven stream: the tick it started at and its bytes.
struct write {
  std::uint32_t tick;
  std::uint32_t bytes;
  bool operator==(const write&) const = default;
};

// Drives a stream as the connection does, with the clock in the test's hands: a pass right after
// the header block went out (which stalls, no media being available yet), then at each tick a
// refresh and, when the stream had stalled, passes one after another, each write completing at
// once, until one stalls. Checks that the media leaves in order, each byte once.
std::vector<write> drive(media_stream_pacer& pacer, std::uint64_t media_size, std::uint64_t start,
                         const std::vector<std::uint32_t>& ticks) {
  std::vector<write> writes;
  const std::uint64_t header = start != 0 ? media_stream_pacer::kSeekHeaderBytes : 0;
  std::uint64_t expected_offset =
      start + (pacer.produced() > header ? pacer.produced() - header : 0);
  const auto pump = [&](std::uint32_t now) {
    for (;;) {
      const media_stream_pacer::pass p = pacer.begin_pass(now);
      if (!p.send) return;
      EXPECT_LE(p.header_bytes + p.media_bytes, media_stream_pacer::kChunkBytes);
      if (p.media_bytes != 0) {
        EXPECT_EQ(p.media_offset, expected_offset);
      }
      expected_offset += p.media_bytes;
      pacer.end_pass(p, p.media_bytes, now);
      writes.push_back({now, p.header_bytes + p.media_bytes});
    }
  };
  pump(ticks.empty() ? 0 : ticks.front() - media_stream_pacer::kTimerPeriodMs);
  for (const std::uint32_t now : ticks) {
    if (pacer.refresh(media_size > start ? media_size - start : 0)) pump(now);
  }
  return writes;
}

// Ticks every timer period from first for count ticks, the one at late_at (if any) late by
// late_by.
std::vector<std::uint32_t> ticks_from(std::uint32_t first, int count, int late_at = -1,
                                      std::uint32_t late_by = 0) {
  std::vector<std::uint32_t> ticks;
  std::uint32_t now = first;
  for (int i = 0; i < count; ++i, now += media_stream_pacer::kTimerPeriodMs) {
    if (i == late_at) now += late_by;
    ticks.push_back(now);
  }
  return ticks;
}

std::uint64_t bytes_until(const std::vector<write>& writes, std::uint32_t tick) {
  std::uint64_t total = 0;
  for (const write& w : writes) {
    if (static_cast<std::int32_t>(w.tick - tick) <= 0) total += w.bytes;
  }
  return total;
}

TEST(MediaStreamPacer, AverageRateIsSizeOverDuration) {
  struct row {
    std::uint64_t size;
    std::uint64_t duration_ms;
    std::uint64_t rate;
  };
  for (const row& r : std::vector<row>{{20'000'000, 8'000, 2'500'000},
                                       {1'000, 3, 333'333},
                                       {5, 0, 0},  // duration unknown
                                       // No intermediate product overflows.
                                       {~std::uint64_t{0}, 7'200'000, 2'562'047'788'015'215}}) {
    EXPECT_EQ(media_stream_pacer::average_rate(r.size, r.duration_ms), r.rate) << r.size;
  }
}

// The pacing decision for each kind of media, on an even clock and on one with a late tick.
TEST(MediaStreamPacer, MediaRatePicksTheWrittenPaceOrTwiceTheMediaRate) {
  constexpr std::uint64_t kMedia = 20'000'000;
  constexpr std::uint64_t kWritten = media_stream_pacer::kWrittenPace;
  constexpr std::uint64_t kLead = media_stream_pacer::kLeadMs;
  struct row {
    const char* what;
    std::uint64_t media_rate;  // bytes per second; 0 for unknown
    int late_at;               // index of the tick that comes late, or -1
    std::uint64_t least_in_first_second;
    std::uint64_t most_in_first_second;
  };
  const std::vector<row> rows = {
      {"rate unknown", 0, -1, kWritten, kWritten},
      {"slow: half the written pace", media_stream_pacer::kSlowMediaRate, -1, kWritten, kWritten},
      {"slow, a tick late: lost as written", media_stream_pacer::kSlowMediaRate, 30,
       kWritten - 30 * 16384, kWritten - 30 * 16384},
      // At most the ledger's lead and one chunk of debt beyond the rate.
      {"fast: 2 MB/s", 2'000'000, -1, 4'000'000, 4'000'000 + kLead * 4'000 + 16384},
      {"fast, a tick 300 ms late: caught up", 2'000'000, 30, 4'000'000,
       4'000'000 + kLead * 4'000 + 16384},
      {"just above half the written pace", media_stream_pacer::kSlowMediaRate + 1, -1, kWritten + 2,
       kWritten + 2 + (kWritten + 2) * kLead / 1000 + 1 + 16384},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    media_stream_pacer pacer;
    pacer.open(kMedia, 0);
    pacer.set_media_rate(r.media_rate);
    // 100 ticks fill the first second; a late tick shifts the rest, so the count grows by 30.
    const std::vector<std::uint32_t> ticks =
        ticks_from(1000, r.late_at < 0 ? 100 : 70, r.late_at, 300);
    const std::vector<write> writes = drive(pacer, kMedia, 0, ticks);
    const std::uint64_t sent = bytes_until(writes, 1000 + 990);
    EXPECT_GE(sent, r.least_in_first_second);
    EXPECT_LE(sent, r.most_in_first_second);
    if (r.media_rate <= media_stream_pacer::kSlowMediaRate) {
      // The written pace: one full chunk on each tick, never two writes on one.
      for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i], (write{ticks[i], 16384})) << i;
      }
    }
  }
}

// A slow or unknown rate leaves every chunk and tick exactly as without a rate.
TEST(MediaStreamPacer, SlowAndUnknownMediaStreamExactlyAsWritten) {
  const std::vector<std::uint32_t> ticks =
      ticks_from(0xFFFFFF00u, 60, 20, 37);  // wraps, a late tick
  media_stream_pacer written;
  written.open(500'000, 1234);
  const std::vector<write> expected = drive(written, 500'000, 1234, ticks);
  for (const std::uint64_t rate :
       {std::uint64_t{0}, std::uint64_t{1000}, media_stream_pacer::kSlowMediaRate}) {
    media_stream_pacer pacer;
    pacer.open(500'000, 1234);
    pacer.set_media_rate(rate);
    EXPECT_EQ(drive(pacer, 500'000, 1234, ticks), expected) << rate;
  }
}

TEST(MediaStreamPacer, FastStreamEndsWithItsLastPartialPassAndRunsOneWriteAtATime) {
  // 1 MB at 5 MB/s (40 Mbit/s) from a seek: 10 MB/s paced, so about 100 KB per tick.
  constexpr std::uint64_t kMedia = 1'000'000;
  media_stream_pacer pacer;
  pacer.open(kMedia, 777);
  pacer.set_media_rate(5'000'000);
  EXPECT_EQ(pacer.paced_rate(), 10'000'000u);
  const std::vector<write> writes = drive(pacer, kMedia, 777, ticks_from(50, 20));
  EXPECT_TRUE(pacer.finished());
  std::uint64_t total = 0;
  for (const write& w : writes) total += w.bytes;
  EXPECT_EQ(total, pacer.content_length());
  EXPECT_EQ(writes.front().bytes, 16384u) << "the header rides in the first chunk";
  // The first tick's budget ends in a partial chunk; the last pass is what remains after it.
  EXPECT_EQ(writes.back().bytes, (kMedia - 777 + 13 - media_stream_pacer::kBudgetFloor) % 16384);
  // The ledger's lead covers the whole stream at once, as back-to-back chunks (the drive starts
  // one only when the last completed); the budget of each tick splits it in two.
  EXPECT_GE(media_stream_pacer::kLeadMs * 10'000u, kMedia);
  EXPECT_EQ(bytes_until(writes, 50), static_cast<std::uint64_t>(media_stream_pacer::kBudgetFloor));
  EXPECT_EQ(writes.back().tick, 60u);
}

// A rate learnt after the stream began is owed from its first write on: what the written pace
// sent meanwhile counts, and the rest follows at once.
TEST(MediaStreamPacer, RateLearntMidStreamIsOwedFromTheFirstWrite) {
  media_stream_pacer pacer;
  pacer.open(10'000'000, 0);
  const std::vector<write> before = drive(pacer, 10'000'000, 0, ticks_from(100, 10));
  EXPECT_EQ(before.size(), 10u);
  pacer.set_media_rate(3'000'000);
  const std::vector<write> after = drive(pacer, 10'000'000, 0, ticks_from(200, 100));
  const std::uint64_t sent = bytes_until(before, 190) + bytes_until(after, 1190);
  EXPECT_GE(sent, 6'000u * (1190 - 100));
  EXPECT_LE(sent, 6'000u * (1190 - 100 + media_stream_pacer::kLeadMs) + 16384);
}

// A selected range of a stream gets exactly the bytes the whole stream has there, header bytes
// included, one chunk per tick as any stream.
TEST(MediaStreamPacer, RangeOfAStreamIsThatStretchOfTheWholeStream) {
  std::vector<std::uint8_t> media(40000);
  for (std::size_t i = 0; i < media.size(); ++i) media[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::uint8_t header[media_stream_pacer::kSeekHeaderBytes] = {
      0x46, 0x4C, 0x56, 0x01, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09};
  struct row {
    std::uint64_t start;
    std::uint64_t first;
    std::uint64_t last;
  };
  const std::vector<row> rows = {
      {1000, 0, 12},    {1000, 5, 20},        {1000, 12, 13},    {1000, 13, 16396},
      {1000, 0, 39012}, {1000, 39012, 39012}, {1000, 7, 7},      {0, 1000, 1999},
      {0, 0, 39999},    {0, 39999, 39999},    {0, 16384, 32768},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(testing::Message()
                 << "from " << r.start << ", bytes " << r.first << "-" << r.last);
    std::vector<std::uint8_t> whole;
    if (r.start != 0) whole.assign(header, header + sizeof header);
    whole.insert(whole.end(), media.begin() + static_cast<std::ptrdiff_t>(r.start), media.end());

    media_stream_pacer pacer;
    pacer.open(media.size(), r.start);
    ASSERT_EQ(pacer.full_length(), whole.size());
    pacer.select_range(r.first, r.last);
    EXPECT_EQ(pacer.content_length(), r.last - r.first + 1);
    EXPECT_EQ(pacer.full_length(), whole.size());
    std::vector<std::uint8_t> got;
    std::uint32_t now = 100;
    for (int tick = 0; tick < 100 && !pacer.finished(); ++tick, now += 10) {
      pacer.refresh(media.size() - r.start);
      const media_stream_pacer::pass p = pacer.begin_pass(now);
      ASSERT_TRUE(p.send) << "a chunk on every tick";
      ASSERT_LE(p.header_offset + p.header_bytes, sizeof header);
      got.insert(got.end(), header + p.header_offset, header + p.header_offset + p.header_bytes);
      got.insert(got.end(), media.begin() + static_cast<std::ptrdiff_t>(p.media_offset),
                 media.begin() + static_cast<std::ptrdiff_t>(p.media_offset + p.media_bytes));
      pacer.end_pass(p, p.media_bytes, now);
      EXPECT_FALSE(pacer.begin_pass(now + 1).send) << "one chunk per tick";
    }
    EXPECT_TRUE(pacer.finished());
    EXPECT_TRUE(got ==
                std::vector<std::uint8_t>(whole.begin() + static_cast<std::ptrdiff_t>(r.first),
                                          whole.begin() + static_cast<std::ptrdiff_t>(r.last + 1)));
  }
}

}  // namespace

}  // namespace clip::media
