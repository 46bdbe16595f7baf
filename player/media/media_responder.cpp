#include "player/media/media_responder.h"

#include <algorithm>
#include <cstring>

#include "container/Status.h"
#include "mediaformat/Mp4VideoCodec.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/media_registry.h"

namespace clip::media {

using clip::container::kStatusDataDamaged;
using clip::container::kStatusOk;
using clip::container::Status;

bool media_responder::acquire(const std::string& request_path) {
  if (source_ != nullptr || g_mediaRegistry == nullptr) return false;
  // The registry keys requests by backslash paths ("\player\<name>").
  std::string key = request_path;
  std::replace(key.begin(), key.end(), '/', '\\');
  source_ = g_mediaRegistry->acquire(key);
  return source_ != nullptr;
}

bool media_responder::open(const std::string& request_path, std::uint64_t start_offset) {
  if (!acquire(request_path)) return false;
  pacer_.open(source_->media_size(), start_offset);
  // Built ahead of need, so that the first seek of the page finds the index ready; a file whose
  // metadata carries its own index is left alone, its page never asks. A file at an address is
  // never scanned ahead: the scan would download all of it. Only its play time is read, for pacing.
  if (source_->is_remote()) {
    source_->keyframe_index().learn_duration(source_->file_path(), source_->media_size());
  } else {
    source_->keyframe_index().start(source_->file_path(), source_->media_size(), true);
  }
  rate_known_ = false;
  range_first_ = 0;
  learn_rate();
  return true;
}

void media_responder::select_range(std::uint64_t first, std::uint64_t last) {
  pacer_.select_range(first, last);
  if (first <= last && last < pacer_.full_length()) range_first_ = first;
}

bool media_responder::damaged_at_start() {
  if (source_ == nullptr || !source_->is_sealed() || pacer_.finished()) return false;
  const std::uint64_t header =
      pacer_.start_offset() != 0 ? media_stream_pacer::kSeekHeaderBytes : 0;
  const std::uint64_t first = std::max(range_first_, header);
  if (first >= range_first_ + pacer_.content_length()) return false;  // the header alone
  const std::uint64_t offset = pacer_.start_offset() + (first - header);
  if (offset >= source_->media_size()) return false;
  std::uint8_t byte = 0;
  std::uint32_t count = 0;
  return source_->read_at(&byte, 1, offset, &count) == kStatusDataDamaged;
}

void media_responder::learn_rate() {
  if (rate_known_) return;
  const std::uint64_t duration_ms = source_->keyframe_index().duration_ms();
  if (duration_ms == 0) return;
  rate_known_ = true;
  pacer_.set_media_rate(media_stream_pacer::average_rate(source_->media_size(), duration_ms));
}

bool media_responder::open_index(const std::string& request_path) {
  if (!acquire(request_path)) return false;
  source_->keyframe_index().start(source_->file_path(), source_->media_size());
  return true;
}

media_responder::index_step media_responder::poll_index() {
  if (source_ == nullptr) return index_step::none;
  switch (source_->keyframe_index().poll()) {
    case keyframe_index_builder::state::ready:
      return index_step::ready;
    case keyframe_index_builder::state::none:
      return index_step::none;
    case keyframe_index_builder::state::idle:
    case keyframe_index_builder::state::building:
      break;
  }
  return index_step::building;
}

const std::string& media_responder::index_json() const {
  static const std::string empty;
  return source_ != nullptr ? source_->keyframe_index().json() : empty;
}

std::string media_responder::video_codec() {
  if (source_ == nullptr) return {};
  return mediaformat::Mp4VideoCodec::Read(source_reader(*source_), source_->media_size())
      .value_or(std::string());
}

std::string media_responder::source_extension() const {
  if (source_ == nullptr) return {};
  const std::string path = source_->file_path();
  const std::size_t name_start = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (name_start != std::string::npos && dot < name_start)) return {};
  return path.substr(dot + 1);
}

bool media_responder::refresh() {
  if (source_ == nullptr) return false;
  // The shared file is closed when another request found its head no longer decodes. Nothing
  // can be read any more, and waiting for bytes would stall the stream for good, so a pass
  // runs now to end it.
  if (!source_->is_open()) return true;
  learn_rate();
  return pacer_.refresh(source_->available_from(pacer_.start_offset()));
}

media_responder::chunk media_responder::next_chunk(std::uint32_t now) {
  if (source_ == nullptr || !source_->is_open()) return {step::failed, nullptr, 0};
  if (pacer_.produced() == 0) {
    // Fast media leaves right after the reply's header block instead of on the first timer
    // tick: the page starts playing only once its first frames are in, and a tick is a tenth
    // of a fast start. Media at the written pace waits for that tick, as it always has.
    learn_rate();
    if (pacer_.paced_rate() != 0) pacer_.refresh(source_->available_from(pacer_.start_offset()));
  }
  const media_stream_pacer::pass planned = pacer_.begin_pass(now);
  if (!planned.send) return {};

  if (!send_buffer_)
    send_buffer_ = std::make_unique<std::uint8_t[]>(media_stream_pacer::kChunkBytes);
  std::size_t fill = 0;
  if (planned.header_bytes != 0) {
    std::memcpy(send_buffer_.get(), flv_seek_header.data() + planned.header_offset,
                planned.header_bytes);
    fill = planned.header_bytes;
  }
  std::uint32_t delivered = 0;
  if (planned.media_bytes != 0) {
    const Status status = source_->read_at(send_buffer_.get() + fill, planned.media_bytes,
                                           planned.media_offset, &delivered);
    // A failed or empty read would otherwise leave the stream waiting forever for bytes that
    // never come; bytes a failing read did copy are not sent, so they are not counted either.
    // The exception is a sealed file's damaged chunk: the chunks before it authenticated, and
    // sending them ends the stream exactly where the damage starts, so that the client's
    // request to go on from there is the one told the file is damaged. The next pass fails.
    const bool authenticated_part = status == kStatusDataDamaged && delivered != 0;
    if ((status != kStatusOk && !authenticated_part) || delivered == 0)
      return {step::failed, nullptr, 0};
    delivered = std::min(delivered, planned.media_bytes);
  }
  fill += delivered;
  pacer_.end_pass(planned, delivered, now);
  return {step::write, send_buffer_.get(), fill};
}

void media_responder::release_source() {
  if (source_ == nullptr) return;
  if (g_mediaRegistry != nullptr) g_mediaRegistry->release(source_);
  source_ = nullptr;
}

}  // namespace clip::media
