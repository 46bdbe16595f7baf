#pragma once
#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "mediaformat/FlvKeyframeIndex.h"
#include "mediaformat/MediaReader.h"

namespace clip::container {
class SealedKey;
}

namespace clip::media {

class decrypting_media_source;

// A reader over a source's plain media for the media parsers: the bytes read_at delivers, 0 when
// it fails. The source must outlive the reader, and nothing else may read it meanwhile.
mediaformat::MediaReader source_reader(decrypting_media_source& source);

// Builds the keyframe index of one media file once, on a thread of its own, so that a long scan
// never holds the server's I/O thread, and learns the media's play time on the way. The thread
// opens its own source on the file, so its reads share no file position with the streams of the
// source this builder belongs to. start and poll are called from one thread at a time (the I/O
// thread).
class keyframe_index_builder {
 public:
  // How far the build has got.
  enum class state {
    idle,      // not started, skipped because the file carries its own index, or headers only
    building,  // the scan runs
    ready,     // the index is there
    none,      // the media is not FLV, or its file could not be opened
  };

  keyframe_index_builder() = default;
  keyframe_index_builder(const keyframe_index_builder&) = delete;
  keyframe_index_builder& operator=(const keyframe_index_builder&) = delete;
  // Stops a running scan at its next check and waits for its thread.
  ~keyframe_index_builder();

  // Starts the scan of the file at path, of media_size bytes, unless one was started for them
  // before; a source that reopened its file as another path or size gets a new scan. With
  // skip_if_indexed (a build ahead of need) a file whose metadata carries its own index is left
  // unscanned; a later start without it scans the file after all.
  void start(const std::string& path, std::uint64_t media_size, bool skip_if_indexed = false);
  // Reads only the file's headers for its play time, never its tags: for a file at an http(s)
  // address, where a scan would download the whole file. Done once per path and size; a later
  // start still scans.
  void learn_duration(const std::string& path, std::uint64_t media_size);
  // Where the build stands now; never waits.
  state poll();
  // The key that opens a password-sealed file, used by the scans started from now on.
  void set_sealed_key(std::shared_ptr<const container::SealedKey> key) { key_ = std::move(key); }
  // The index as JSON ({"times":[...],"positions":[...]}); empty unless poll() said ready.
  const std::string& json() const { return json_; }
  // The index itself; empty unless poll() said ready.
  const std::optional<mediaformat::FlvKeyframeIndex>& index() const { return index_; }
  // The media's play time in milliseconds, 0 while unknown: from its own headers as soon as the
  // build has read them, else from the time the tags of a finished scan span. Never waits.
  std::uint64_t duration_ms() const { return duration_ms_.load(std::memory_order_relaxed); }

 private:
  // What the scan thread hands back.
  struct outcome {
    std::optional<mediaformat::FlvKeyframeIndex> index;
    // Rendered on the scan thread too: for a long film it is megabytes of text.
    std::string json;
    bool skipped = false;
  };

  // How far a build reads: the headers only, the tags unless the metadata carries an index, or
  // the tags in any case.
  enum class reach { headers, unless_indexed, tags };

  void launch(reach depth);
  // Stops a running scan, waits for it and forgets every result.
  void reset();

  std::atomic<bool> cancel_{false};
  std::future<outcome> scan_;
  state state_ = state::idle;
  std::string path_;
  std::uint64_t media_size_ = 0;
  std::shared_ptr<const container::SealedKey> key_;
  // Set once an index was asked for, not only built ahead of need.
  bool wanted_ = false;
  // Set once learn_duration read the headers of path_.
  bool headers_read_ = false;
  std::optional<mediaformat::FlvKeyframeIndex> index_;
  // Written by the build's thread once it knows, read on the I/O thread.
  std::atomic<std::uint64_t> duration_ms_{0};
  std::string json_;
};

}  // namespace clip::media
