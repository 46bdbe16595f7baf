#pragma once
#include <cstdint>

namespace clip::media {

// The pacing decisions of one media stream, kept free of sockets, files and clocks: the
// caller passes the millisecond tick count, reads what a pass asks for, and reports what it
// really sent. The stream is the optional 13-byte seek header followed by the media from the
// start offset to its end.
//
// The written pace (one chunk per timer tick, writes at least kMinGapMs apart) delivers about
// 1.6 MB/s, less on a busy machine. Media that plays faster than half of that would drain the
// page's buffer and stall playback every few seconds, so once the caller knows the media's
// average rate, such media is paced by a byte ledger instead: it earns twice the media's rate
// (so the buffer fills during playback and a bitrate peak does not empty it), and extra passes
// run back to back, one write at a time, until what was earned is spent. A late tick leaves its
// earnings in the ledger, so the stream keeps its rate over any second rather than per tick.
// Media at or below half the written pace, and media of unknown rate, keep the written pace
// exactly: the same chunks on the same ticks.
class media_stream_pacer {
 public:
  // Largest chunk one pass may write (the size of the send buffer).
  static constexpr std::uint32_t kChunkBytes = 16384;
  // Least time, in ticks, between the starts of two chunk writes.
  static constexpr std::uint32_t kMinGapMs = 5;
  // Period of the timer that refreshes the stream and resumes a stalled one.
  static constexpr std::uint32_t kTimerPeriodMs = 10;
  // Budget a stream opens with.
  static constexpr std::int32_t kOpeningBudget = 262144;
  // Value every refresh raises the budget to (deliberately a little under 512 KiB).
  static constexpr std::int32_t kBudgetFloor = 524200;
  // Length of the FLV header that precedes a stream with a non-zero start offset.
  static constexpr std::uint32_t kSeekHeaderBytes = 13;
  // Bytes per second of the written pace: one chunk per timer period.
  static constexpr std::uint64_t kWrittenPace = std::uint64_t{kChunkBytes} * 1000 / kTimerPeriodMs;
  // Media whose average rate (bytes per second) is at most this keeps the written pace.
  static constexpr std::uint64_t kSlowMediaRate = kWrittenPace / 2;
  // How many times its own rate faster media is streamed at.
  static constexpr std::uint64_t kRateFactor = 2;
  // Highest media rate taken as it is (1 GiB/s); a forged duration cannot overflow the ledger.
  static constexpr std::uint64_t kMaxMediaRate = std::uint64_t{1} << 30;
  // Earnings a late or stalled stream may carry, in milliseconds of its rate: a client that
  // stopped reading for minutes gets no minutes-long burst when it resumes.
  static constexpr std::uint32_t kMaxCatchUpMs = 1000;
  // How far the ledger runs ahead of the clock, in milliseconds of its rate (2 s of media at
  // its average rate): the engine starts playing, at the start and after a seek, only once it
  // has decoded a few frames past that point, and those first frames are the dearest of the
  // stream (a keyframe, often after a scene cut or the encoder's start: 3.8 MB in the first
  // 0.3 s of a 20 Mbit/s recording, 1.5 s of its average). So that much leaves at once
  // (within the tick's budget), and a tick or a client that comes a little late never leaves
  // the stream short. It is no more than the ledger may hold anyway (kMaxCatchUpMs).
  static constexpr std::uint32_t kLeadMs = 1000;

  // Average bytes per second of media_size bytes that play for duration_ms; 0 when the
  // duration is unknown (0).
  static std::uint64_t average_rate(std::uint64_t media_size, std::uint64_t duration_ms);

  // What one pass should put into the chunk; send false means the pass stalls.
  struct pass {
    // True when a chunk should be written; false when the stream waits for a timer tick.
    bool send = false;
    // Seek header bytes at the front of this chunk (13 on the first chunk of a seek, else 0;
    // fewer when a byte range starts or ends inside the header).
    std::uint32_t header_bytes = 0;
    // Offset in the seek header of the first of those bytes.
    std::uint32_t header_offset = 0;
    // Media bytes to read into the chunk behind the header bytes.
    std::uint32_t media_bytes = 0;
    // Media offset of the first of those bytes.
    std::uint64_t media_offset = 0;
  };

  // Starts a stream over media_size bytes of media from start_offset. The announced length
  // counts only bytes that really exist, so a start at or past the end yields the header
  // alone and an empty media at start 0 yields nothing.
  void open(std::uint64_t media_size, std::uint64_t start_offset);
  // Narrows a freshly opened stream to its bytes first..last (inclusive, last below
  // full_length()): the same bytes, paced the same way, as the whole stream has there.
  void select_range(std::uint64_t first, std::uint64_t last);
  // Takes the media's average rate in bytes per second (0: unknown), at any point of the
  // stream; a rate above kSlowMediaRate switches the stream to the ledger at twice that rate.
  void set_media_rate(std::uint64_t bytes_per_second);
  // Records the media bytes available from the start offset (a timer tick) and raises the
  // budget; returns true when the last pass stalled and the stream should resume now.
  bool refresh(std::uint64_t available);
  // Decides the next pass at tick count now; a pass that cannot send marks the stream stalled.
  pass begin_pass(std::uint32_t now);
  // Counts a chunk that is being written: the pass's header bytes and media_bytes_sent media
  // bytes, started at tick count now. Passes whose bytes were not written are never counted.
  void end_pass(const pass& planned, std::uint32_t media_bytes_sent, std::uint32_t now);

  // Media offset the stream starts at.
  std::uint64_t start_offset() const { return start_offset_; }
  // Bytes announced in "Content-Length": the whole stream's, or the selected range's.
  std::uint64_t content_length() const { return content_length_; }
  // Bytes of the whole stream, whatever range was selected.
  std::uint64_t full_length() const { return full_length_; }
  // Bytes put into the stream so far, the seek header included.
  std::uint64_t produced() const { return produced_; }
  // True once every announced byte has been put into the stream.
  bool finished() const { return produced_ >= content_length_; }
  // True when the last pass could not send and waits for the timer.
  bool stalled() const { return stalled_; }
  // Bytes the stream may still read before the next refresh.
  std::int32_t send_budget() const { return send_budget_; }
  // Bytes per second the ledger pays out; 0 while the stream keeps the written pace.
  std::uint64_t paced_rate() const { return paced_rate_; }

 private:
  bool can_send(std::uint32_t header) const;
  // Stream position of the next byte to send.
  std::uint64_t position() const { return range_first_ + produced_; }
  // Adds what the ledger earned since it was last looked at, up to kMaxCatchUpMs of it.
  void earn(std::uint32_t now);

  std::uint64_t start_offset_ = 0;
  std::uint64_t content_length_ = 0;
  std::uint64_t full_length_ = 0;
  // Stream position of the first byte sent: the start of the selected range.
  std::uint64_t range_first_ = 0;
  std::uint64_t available_ = 0;
  std::uint64_t produced_ = 0;
  std::int32_t send_budget_ = 0;
  std::uint32_t last_send_tick_ = 0;
  bool stalled_ = false;
  std::uint64_t paced_rate_ = 0;
  // The ledger, in thousandths of a byte so that no fraction earned per tick is lost.
  std::int64_t credit_millibytes_ = 0;
  std::uint32_t credit_tick_ = 0;
  bool ledger_open_ = false;
  // Tick of the stream's first write, from which a rate learnt later is owed.
  std::uint32_t first_send_tick_ = 0;
};

}  // namespace clip::media
