#include "player/media/media_stream_pacer.h"

#include <algorithm>

namespace clip::media {

void media_stream_pacer::open(std::uint64_t media_size, std::uint64_t start_offset) {
  start_offset_ = start_offset;
  const std::uint64_t header = start_offset != 0 ? kSeekHeaderBytes : 0;
  const std::uint64_t media_after_start = media_size > start_offset ? media_size - start_offset : 0;
  content_length_ = media_after_start + header;
  full_length_ = content_length_;
  range_first_ = 0;
  // available stays 0 until the first refresh, so the first media leaves on a timer tick
  // unless the caller refreshes at once.
  available_ = 0;
  produced_ = 0;
  send_budget_ = kOpeningBudget;
  last_send_tick_ = 0;
  stalled_ = false;
  paced_rate_ = 0;
  credit_millibytes_ = 0;
  ledger_open_ = false;
}

void media_stream_pacer::select_range(std::uint64_t first, std::uint64_t last) {
  if (first > last || last >= full_length_) return;
  range_first_ = first;
  content_length_ = last - first + 1;
}

std::uint64_t media_stream_pacer::average_rate(std::uint64_t media_size,
                                               std::uint64_t duration_ms) {
  if (duration_ms == 0) return 0;
  // Whole and partial milliseconds apart, so that no product overflows.
  return media_size / duration_ms * 1000 + media_size % duration_ms * 1000 / duration_ms;
}

void media_stream_pacer::set_media_rate(std::uint64_t bytes_per_second) {
  const std::uint64_t rate = bytes_per_second > kSlowMediaRate
                                 ? std::min(bytes_per_second, kMaxMediaRate) * kRateFactor
                                 : 0;
  if (rate == paced_rate_) return;
  paced_rate_ = rate;
  ledger_open_ = false;
}

void media_stream_pacer::earn(std::uint32_t now) {
  const auto rate = static_cast<std::int64_t>(paced_rate_);
  const std::int64_t cap = rate * kMaxCatchUpMs;
  if (!ledger_open_) {
    // The rate is owed from the stream's first write on, even when it was learnt later, and the
    // ledger runs ahead of the clock; the next pass goes at once, as on the written pace.
    ledger_open_ = true;
    credit_tick_ = now;
    const std::uint32_t since_first =
        produced_ == 0 ? 0 : std::min(now - first_send_tick_, kMaxCatchUpMs);
    const std::int64_t owed =
        rate * (since_first + kLeadMs) -
        static_cast<std::int64_t>(std::min<std::uint64_t>(produced_, 1u << 30)) * 1000;
    credit_millibytes_ = std::clamp(owed, std::int64_t{kChunkBytes} * 1000, cap);
    return;
  }
  // Unsigned difference: the wrap-around of the 32-bit tick count is harmless.
  const std::uint32_t elapsed = std::min(now - credit_tick_, kMaxCatchUpMs);
  credit_tick_ = now;
  credit_millibytes_ = std::min(credit_millibytes_ + rate * elapsed, cap);
}

bool media_stream_pacer::refresh(std::uint64_t available) {
  available_ = available;
  if (send_budget_ < kBudgetFloor) send_budget_ = kBudgetFloor;
  return stalled_;
}

bool media_stream_pacer::can_send(std::uint32_t header) const {
  if (send_budget_ <= 0 || produced_ >= content_length_) return false;
  // A seek past the end still owes its header, although no media is available; otherwise the
  // header leaves with the first media.
  if (available_ == 0) return range_first_ + content_length_ <= header;
  return position() < available_ + header;
}

media_stream_pacer::pass media_stream_pacer::begin_pass(std::uint32_t now) {
  const std::uint32_t header = start_offset_ != 0 ? kSeekHeaderBytes : 0;
  bool may_send = can_send(header);
  if (paced_rate_ == 0) {
    // Unsigned difference: the wrap-around of the 32-bit tick count is harmless.
    may_send = may_send && now - last_send_tick_ >= kMinGapMs;
  } else if (may_send) {
    earn(now);
    may_send = credit_millibytes_ > 0;
  }
  if (!may_send) {
    stalled_ = true;
    return {};
  }
  stalled_ = false;

  pass next;
  next.send = true;
  // Positions are of the whole stream: the header, then the media from the start offset.
  const std::uint64_t at = position();
  const std::uint64_t range_end = range_first_ + content_length_;
  if (at < header) {
    next.header_offset = static_cast<std::uint32_t>(at);
    next.header_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(header, range_end) - at);
  }
  const std::uint64_t media_end = std::min(available_ + header, range_end);
  // can_send guarantees at + header_bytes <= media_end, or a range that ends in the header.
  std::uint64_t want = media_end > at + next.header_bytes ? media_end - at - next.header_bytes : 0;
  want = std::min<std::uint64_t>(want, kChunkBytes - next.header_bytes);
  want = std::min<std::uint64_t>(want, static_cast<std::uint64_t>(send_budget_));
  next.media_bytes = static_cast<std::uint32_t>(want);
  next.media_offset = start_offset_ + at + next.header_bytes - header;
  return next;
}

void media_stream_pacer::end_pass(const pass& planned, std::uint32_t media_bytes_sent,
                                  std::uint32_t now) {
  const std::uint32_t sent = planned.header_bytes + media_bytes_sent;
  produced_ += sent;
  send_budget_ -= static_cast<std::int32_t>(sent);
  if (produced_ == sent) first_send_tick_ = now;
  last_send_tick_ = now;
  if (paced_rate_ != 0) credit_millibytes_ -= std::int64_t{sent} * 1000;
}

}  // namespace clip::media
