#include "player/http/http_connection.h"

#include <string>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>

#include "container/TickCount.h"
#include "player/http/byte_range.h"
#include "player/http/connection_set.h"
#include "player/http/file_body.h"
#include "player/http/mime_types.h"

namespace clip::http {

using clip::container::TickCountMs;
using clip::media::media_responder;
using clip::media::media_stream_pacer;

http_connection::http_connection(boost::asio::io_context& io, connection_set& set,
                                 const file_request_handler& handler)
    : socket_(io),
      connection_set_(set),
      router_(handler),
      stream_timer_(io),
      request_timer_(io),
      reply_timer_(io),
      first_media_timer_(io) {}

void http_connection::start() {
  request_timer_.expires_after(connection_set_.request_timeout());
  request_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    self->handle_request_timeout(error);
  });
  start_read();
}

void http_connection::stop() {
  boost::system::error_code ignored;
  stream_timer_.cancel(ignored);
  request_timer_.cancel(ignored);
  reply_timer_.cancel(ignored);
  first_media_timer_.cancel(ignored);
  // Closing cannot usefully fail here, and an exception would escape the I/O thread.
  socket_.close(ignored);
  if (!source_released_) media_.release_source();
  source_released_ = true;
}

void http_connection::stop_self() {
  connection_set_.stop(shared_from_this());
}

void http_connection::start_read() {
  socket_.async_read_some(
      boost::asio::buffer(buffer_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        self->handle_read(error, bytes);
      });
}

void http_connection::handle_read(const boost::system::error_code& error, std::size_t bytes) {
  if (error) {
    if (error != boost::asio::error::operation_aborted) stop_self();
    return;
  }
  if (source_released_) return;  // stopped after this read had already completed

  // Bytes after the end of the request (a body, a pipelined request) are ignored.
  const parse_result result = parser_.parse(request_, buffer_.data(), buffer_.data() + bytes).first;
  if (result == parse_result::incomplete) {
    start_read();
    return;
  }
  request_complete_ = true;
  boost::system::error_code ignored;
  request_timer_.cancel(ignored);

  routed_request routed = router_.route(result, request_);
  if (auto* index = std::get_if<keyframe_index>(&routed)) {
    start_index_reply(index->path);
    return;
  }
  if (auto* media = std::get_if<media_stream>(&routed)) {
    is_media_request_ = true;
    media_start_offset_ = media->start;
    media_path_ = std::move(media->path);
    build_media_reply();
  } else {
    reply_ = std::move(std::get<ready_reply>(routed).reply);
  }
  write_reply();
}

void http_connection::write_reply() {
  if (!is_media_request_) arm_reply_timer();
  boost::asio::async_write(socket_, to_wire_buffers(reply_),
                           [self = shared_from_this()](const boost::system::error_code& error,
                                                       std::size_t) { self->handle_write(error); });
}

void http_connection::handle_write(const boost::system::error_code& error) {
  if (!error && !is_media_request_ && reply_.rest && reply_.rest->remaining() > 0) {
    write_next_piece();
    return;
  }
  if (!error && !is_media_request_) {
    boost::system::error_code ignored;
    socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
    stream_timer_.cancel(ignored);
  }
  if (is_media_request_) {
    is_streaming_ = true;
    if (!error) {
      pump_media_stream();
      return;
    }
  }
  // After an ordinary reply this is the normal end of the connection.
  if (error != boost::asio::error::operation_aborted) stop_self();
}

void http_connection::handle_request_timeout(const boost::system::error_code& error) {
  if (error || request_complete_ || source_released_) return;
  stop_self();
}

void http_connection::write_next_piece() {
  if (source_released_) return;
  // The last write has completed, so the reply's content may take the next piece.
  if (!reply_.rest->read_next(reply_.content)) {
    // The file failed or ended early: the client gets fewer bytes than announced and a
    // closed connection, never a reply that looks complete.
    stop_self();
    return;
  }
  arm_reply_timer();
  boost::asio::async_write(socket_, boost::asio::buffer(reply_.content),
                           [self = shared_from_this()](const boost::system::error_code& error,
                                                       std::size_t) { self->handle_write(error); });
}

void http_connection::arm_reply_timer() {
  // Re-arming cancels the wait for the previous write.
  reply_timer_.expires_after(connection_set_.reply_timeout());
  reply_timer_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
    self->handle_reply_timeout(error);
  });
}

void http_connection::handle_reply_timeout(const boost::system::error_code& error) {
  // A wait that expired just as its write completed may still run after the timer was
  // re-armed for the next write: only a deadline really passed ends the connection.
  if (error || source_released_ ||
      reply_timer_.expiry() > boost::asio::steady_timer::clock_type::now()) {
    return;
  }
  stop_self();
}

void http_connection::build_media_reply() {
  if (!media_.open(media_path_, media_start_offset_)) {
    reply_ = stock_reply(status_code::not_found);
    is_media_request_ = false;
    return;
  }
  // A single byte range of the stream a plain request would get is sent as any stream is,
  // paced and ended by closing; anything else in a Range header gets the whole stream.
  const std::uint64_t length = media_.full_length();
  const byte_range range = byte_range::of_request(request_, length);
  if (range.outcome == byte_range::verdict::unsatisfiable) {
    reply_ = stock_reply(status_code::range_not_satisfiable);
    reply_.headers.push_back({"Content-Range", range.content_range(length)});
    is_media_request_ = false;
    return;
  }
  // Protected files (".frmv") and anything else the table lacks are announced as FLV.
  std::string type(media_mime_type_for(media_.source_extension()));
  if (type.empty() || type == "text/plain") type = "video/x-flv";
  reply_.status = status_code::ok;
  if (range.outcome == byte_range::verdict::partial) {
    media_.select_range(range.first, range.last);
    reply_.status = status_code::partial_content;
  }
  reply_.headers = {{"Content-Type", std::move(type)},
                    {"Content-Length", std::to_string(media_.content_length())},
                    {"Accept-Ranges", "bytes"}};
  if (range.outcome == byte_range::verdict::partial) {
    reply_.headers.push_back({"Content-Range", range.content_range(length)});
  } else if (media_start_offset_ == 0) {
    // The page asks its engine about the video codec before anything plays; the movie box that
    // names it may lie at the end of the file, far beyond the stream's first bytes.
    if (std::string codec = media_.video_codec(); !codec.empty()) {
      reply_.headers.push_back({"X-Video-Codec", std::move(codec)});
    }
  }
  reply_.content.clear();
  // A sealed file damaged where this request starts gets a status of its own, apart from a
  // missing file's 404, so that the page can say the file is damaged rather than cut off.
  if (media_.damaged_at_start()) {
    media_.release_source();
    reply_ = stock_reply(status_code::unprocessable_content);
    is_media_request_ = false;
    return;
  }
  if (media_.finished()) {
    // Nothing to stream (an empty media from 0): the header block is the whole reply.
    is_media_request_ = false;
    return;
  }
  arm_stream_timer();
}

void http_connection::pump_media_stream() {
  if (source_released_ || !is_media_request_) return;
  const media_responder::chunk next = media_.next_chunk(TickCountMs());
  if (next.action == media_responder::step::stalled) {
    if (media_.rate_pending()) arm_first_media_timer();
    return;
  }
  if (next.action == media_responder::step::failed) {
    stop_self();
    return;
  }
  // The chunk lives in the responder's send buffer, which no pass touches until this write's
  // completion starts the next one.
  boost::asio::async_write(socket_, boost::asio::buffer(next.data, next.size),
                           [self = shared_from_this()](const boost::system::error_code& error,
                                                       std::size_t) { self->handle_write(error); });
  if (media_.finished()) {
    is_media_request_ = false;
    boost::system::error_code ignored;
    stream_timer_.cancel(ignored);
  }
}

void http_connection::arm_stream_timer() {
  stream_timer_.expires_after(std::chrono::milliseconds(media_stream_pacer::kTimerPeriodMs));
  // The completion status is not looked at: a cancelled wait ends the same way as an expired
  // one once the stream is over.
  stream_timer_.async_wait(
      [self = shared_from_this()](const boost::system::error_code&) { self->on_stream_timer(); });
}

void http_connection::arm_first_media_timer() {
  // The index build reads the media's play time on its own thread, a millisecond or two after
  // the request; the first tick comes 10 ms after the reply's header block.
  constexpr std::uint32_t kChecks = media_stream_pacer::kTimerPeriodMs - 1;
  if (first_media_checks_ >= kChecks) return;
  ++first_media_checks_;
  first_media_timer_.expires_after(std::chrono::milliseconds(1));
  first_media_timer_.async_wait(
      [self = shared_from_this()](const boost::system::error_code& error) {
        // Nothing sent yet means no write is in flight, so this pass cannot start a second one.
        if (!error && !self->source_released_ && self->is_media_request_ &&
            self->media_.produced() == 0) {
          self->pump_media_stream();
        }
      });
}

void http_connection::on_stream_timer() {
  if (waiting_for_index_) {
    answer_index_request();
    return;
  }
  if (source_released_ || !is_media_request_) return;
  if (media_.refresh()) pump_media_stream();
  if (!source_released_ && is_media_request_) arm_stream_timer();
}

void http_connection::start_index_reply(const std::string& path) {
  if (!media_.open_index(path)) {
    reply_ = stock_reply(status_code::not_found);
    write_reply();
    return;
  }
  waiting_for_index_ = true;
  answer_index_request();
}

void http_connection::answer_index_request() {
  if (source_released_) return;
  switch (media_.poll_index()) {
    case media::media_responder::index_step::building:
      arm_stream_timer();
      return;
    case media::media_responder::index_step::ready:
      reply_.status = status_code::ok;
      reply_.content = media_.index_json();
      reply_.headers = {{"Content-Type", "application/json"},
                        {"Content-Length", std::to_string(reply_.content.size())}};
      break;
    case media::media_responder::index_step::none:
      reply_ = stock_reply(status_code::not_found);
      break;
  }
  waiting_for_index_ = false;
  write_reply();
}

}  // namespace clip::http
