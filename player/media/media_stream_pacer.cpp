#include "player/media/media_stream_pacer.h"

#include <algorithm>

namespace clip::media {

void media_stream_pacer::open(std::uint64_t media_size, std::uint64_t start_offset) {
  start_offset_ = start_offset;
  const std::uint64_t header = start_offset != 0 ? kSeekHeaderBytes : 0;
  const std::uint64_t media_after_start = media_size > start_offset ? media_size - start_offset : 0;
  content_length_ = media_after_start + header;
  // available stays 0 until the first refresh, so the first media leaves on a timer tick.
  available_ = 0;
  produced_ = 0;
  send_budget_ = kOpeningBudget;
  last_send_tick_ = 0;
  stalled_ = false;
}

bool media_stream_pacer::refresh(std::uint64_t available) {
  available_ = available;
  if (send_budget_ < kBudgetFloor) send_budget_ = kBudgetFloor;
  return stalled_;
}

bool media_stream_pacer::can_send(std::uint32_t header) const {
  if (send_budget_ <= 0 || produced_ >= content_length_) return false;
  // A seek past the end still owes its header, although no media is available.
  if (available_ == 0) return content_length_ == header;
  return produced_ < available_ + header;
}

media_stream_pacer::pass media_stream_pacer::begin_pass(std::uint32_t now) {
  // Unsigned difference: the wrap-around of the 32-bit tick count is harmless.
  const std::uint32_t header = start_offset_ != 0 ? kSeekHeaderBytes : 0;
  if (now - last_send_tick_ < kMinGapMs || !can_send(header)) {
    stalled_ = true;
    return {};
  }
  stalled_ = false;

  pass next;
  next.send = true;
  next.header_bytes = (header != 0 && produced_ == 0) ? header : 0;
  const std::uint64_t media_end = std::min(available_, content_length_ - header) + header;
  // can_send guarantees produced_ + header_bytes <= media_end.
  std::uint64_t want = media_end - produced_ - next.header_bytes;
  want = std::min<std::uint64_t>(want, kChunkBytes - next.header_bytes);
  want = std::min<std::uint64_t>(want, static_cast<std::uint64_t>(send_budget_));
  next.media_bytes = static_cast<std::uint32_t>(want);
  next.media_offset = start_offset_ + produced_ + next.header_bytes - header;
  return next;
}

void media_stream_pacer::end_pass(const pass& planned, std::uint32_t media_bytes_sent,
                                  std::uint32_t now) {
  const std::uint32_t sent = planned.header_bytes + media_bytes_sent;
  produced_ += sent;
  send_budget_ -= static_cast<std::int32_t>(sent);
  last_send_tick_ = now;
}

}  // namespace clip::media
