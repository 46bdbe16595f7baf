#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "player/media/media_stream_pacer.h"

namespace clip::media {

class decrypting_media_source;

// FLV file header sent before the media of a stream with a non-zero start offset: "FLV",
// version 1, video flag, header size 9, then a first previous-tag-size field holding 9.
inline constexpr std::array<std::uint8_t, media_stream_pacer::kSeekHeaderBytes> flv_seek_header = {
    0x46, 0x4C, 0x56, 0x01, 0x01, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09};

// The media side of one streaming connection: it acquires the current media's source from
// g_mediaRegistry, fills the connection's chunks from it as the pacer allows, and gives the
// source back once. It touches no socket and no clock; the connection writes each chunk and
// passes the tick count in. Runs on the server's I/O thread only.
class media_responder {
 public:
  // What the connection should do after asking for the next chunk.
  enum class step {
    stalled,  // nothing to send now; the stream timer resumes it
    write,    // write the chunk's bytes
    failed,   // the media could not be read; end the connection
  };

  // Bytes to write for one pass; data points into the responder's send buffer.
  struct chunk {
    // What to do with this chunk.
    step action = step::stalled;
    // First byte to write (valid until the next call to next_chunk).
    const std::uint8_t* data = nullptr;
    // Number of bytes to write, at most 16384.
    std::size_t size = 0;
  };

  media_responder() = default;
  media_responder(const media_responder&) = delete;
  media_responder& operator=(const media_responder&) = delete;

  // Acquires the media named by a decoded request path ("/player/<name>") and opens a stream
  // from start_offset; false when the registry refuses it (no source is then held).
  bool open(const std::string& request_path, std::uint64_t start_offset);
  // Bytes the reply announces in "Content-Length".
  std::uint64_t content_length() const { return pacer_.content_length(); }
  // Bytes of the whole stream from the start offset, whatever range was selected.
  std::uint64_t full_length() const { return pacer_.full_length(); }
  // Narrows the stream just opened to its bytes first..last (inclusive, last below
  // full_length()), as a reply to a byte-range request sends them.
  void select_range(std::uint64_t first, std::uint64_t last);
  // True when the first media byte the stream would send lies in a chunk of a password-sealed
  // file that fails authentication. Asked before the reply's header goes out, so that a
  // request starting at the damage gets a status instead of a stream that ends at once.
  bool damaged_at_start();
  // The RFC 6381 name of the video codec of MP4 or F4V media, read from its movie box wherever
  // that lies; empty for other media and when the movie box does not tell.
  std::string video_codec();
  // Extension of the source file's name, without the point; empty when the name has none.
  std::string source_extension() const;
  // Timer tick: takes in what the source now holds; true when a stalled stream should resume
  // (or when its source can no longer be read, so that the next pass fails it).
  bool refresh();
  // Runs one pass at tick count now and says what to write.
  chunk next_chunk(std::uint32_t now);
  // True once every announced byte has been handed out.
  bool finished() const { return pacer_.finished(); }
  // Bytes handed out so far.
  std::uint64_t produced() const { return pacer_.produced(); }
  // True while nothing was sent and the media's rate is not known yet: the index build may
  // still read it from the media's headers, and fast media then leaves at once.
  bool rate_pending() const { return source_ != nullptr && !rate_known_ && pacer_.produced() == 0; }
  // Bytes per second the stream is paced at beyond the written pace; 0 while it keeps that.
  std::uint64_t paced_rate() const { return pacer_.paced_rate(); }
  // Gives the source's reference back to the registry; later calls do nothing.
  void release_source();

  // Where the keyframe index asked for by open_index stands.
  enum class index_step {
    building,  // not there yet; ask again later
    ready,     // index_json holds it
    none,      // the media is not FLV: there is no index
  };
  // Acquires the media named by a decoded request path, as open does, and makes sure the
  // keyframe index of its file is being built; false when the registry refuses it.
  bool open_index(const std::string& request_path);
  // Where the index stands now; never waits.
  index_step poll_index();
  // The index as JSON ({"times":[...],"positions":[...]}) once poll_index said ready.
  const std::string& index_json() const;

 private:
  // Acquires the source named by a decoded request path; false when the registry refuses it.
  bool acquire(const std::string& request_path);
  // Hands the pacer the media's average rate once the source's index build has learnt the
  // play time.
  void learn_rate();

  media_stream_pacer pacer_;
  decrypting_media_source* source_ = nullptr;
  bool rate_known_ = false;
  // Stream position of the first byte the reply sends (non-zero for a byte range).
  std::uint64_t range_first_ = 0;
  // Allocated by the first pass that sends and kept for the responder's life.
  std::unique_ptr<std::uint8_t[]> send_buffer_;
};

}  // namespace clip::media
