#include "player/media/keyframe_index_builder.h"

#include <chrono>
#include <system_error>
#include <utility>
#include <vector>

#include "mediaformat/FlvKeyframeSearch.h"
#include "mediaformat/FlvMetadata.h"
#include "mediaformat/MediaDuration.h"
#include "player/media/decrypting_media_source.h"

namespace clip::media {

namespace {

// Keyframes in the index of a file at an address: each costs a search of a few reads.
constexpr std::uint32_t kRemoteIndexPoints = 32;

}  // namespace

mediaformat::MediaReader source_reader(decrypting_media_source& source) {
  return [&source](std::uint64_t offset, std::uint8_t* buffer, std::uint32_t length) {
    std::uint32_t count = 0;
    if (source.read_at(buffer, length, offset, &count) != 0) return std::uint32_t{0};
    return count;
  };
}

keyframe_index_builder::~keyframe_index_builder() {
  cancel_.store(true, std::memory_order_relaxed);
  if (scan_.valid()) scan_.wait();
}

void keyframe_index_builder::reset() {
  cancel_.store(true, std::memory_order_relaxed);
  // The scan looks at the flag every few thousand tags, so this wait is short.
  if (scan_.valid()) scan_.wait();
  scan_ = {};
  cancel_.store(false, std::memory_order_relaxed);
  state_ = state::idle;
  wanted_ = false;
  headers_read_ = false;
  index_.reset();
  json_.clear();
  duration_ms_.store(0, std::memory_order_relaxed);
}

void keyframe_index_builder::start(const std::string& path, std::uint64_t media_size,
                                   bool skip_if_indexed) {
  if (state_ != state::idle && (path != path_ || media_size != media_size_)) reset();
  if (!skip_if_indexed) wanted_ = true;
  if (state_ != state::idle) return;
  path_ = path;
  media_size_ = media_size;
  launch(skip_if_indexed ? reach::unless_indexed : reach::tags);
}

void keyframe_index_builder::learn_duration(const std::string& path, std::uint64_t media_size) {
  if (path != path_ || media_size != media_size_) reset();
  if (state_ != state::idle || headers_read_) return;
  path_ = path;
  media_size_ = media_size;
  headers_read_ = true;
  launch(reach::headers);
}

void keyframe_index_builder::launch(reach depth) {
  state_ = state::building;
  try {
    scan_ = std::async(std::launch::async, [path = path_, depth, cancel = &cancel_,
                                            duration = &duration_ms_, key = key_] {
      outcome result;
      decrypting_media_source own;
      if (!own.open_source({}, path, key)) return result;
      const mediaformat::MediaReader read = source_reader(own);
      const std::uint64_t size = own.media_size();
      if (const auto ms = mediaformat::MediaDuration::FromHeaders(read, size)) {
        duration->store(*ms, std::memory_order_relaxed);
      }
      if (depth == reach::headers) {
        result.skipped = true;
        return result;
      }
      if (depth == reach::unless_indexed) {
        const auto metadata = mediaformat::FlvMetadata::Read(read, size);
        if (metadata && metadata->own_keyframe_index) {
          result.skipped = true;
          return result;
        }
      }
      if (own.is_remote()) {
        // A scan would download the whole file: a sparse index of keyframes found by searches
        // instead, a few reads each. A seek starts from the listed keyframe before its time.
        std::vector<mediaformat::FlvKeyframeIndex::Keyframe> keyframes =
            mediaformat::FlvKeyframeSearch::Sample(
                read, size, duration->load(std::memory_order_relaxed), kRemoteIndexPoints, cancel);
        if (!keyframes.empty() && !cancel->load(std::memory_order_relaxed)) {
          result.index = mediaformat::FlvKeyframeIndex::FromKeyframes(std::move(keyframes));
        }
      } else {
        result.index = mediaformat::FlvKeyframeIndex::Scan(read, size, cancel);
      }
      if (result.index) {
        result.json = result.index->ToJson();
        if (duration->load(std::memory_order_relaxed) == 0) {
          duration->store(result.index->SpanMs(), std::memory_order_relaxed);
        }
      }
      return result;
    });
  } catch (const std::system_error&) {
    // No thread to be had: answered as if the media had no index rather than never.
    state_ = state::none;
  }
}

keyframe_index_builder::state keyframe_index_builder::poll() {
  if (state_ != state::building) return state_;
  if (scan_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return state_;
  outcome result = scan_.get();
  if (result.skipped) {
    state_ = state::idle;
    // Asked for while the build ahead of need was finding out that the file needs none.
    if (wanted_) launch(reach::tags);
    return state_;
  }
  index_ = std::move(result.index);
  if (index_) {
    json_ = std::move(result.json);
    state_ = state::ready;
  } else {
    state_ = state::none;
  }
  return state_;
}

}  // namespace clip::media
