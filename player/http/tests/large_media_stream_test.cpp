// Seeks in media of 5 GiB: start offsets past 2^31 and 2^32 reach the bytes they name.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "container/tests/SparseMediaFiles.h"
#include "player/http/tests/server_fixture.h"
#include "player/http/tests/test_client.h"
#include "player/media/decrypting_media_source.h"
#include "player/media/media_responder.h"

namespace clip::http {

using clip::container::SparseMediaFiles;
using clip::media::decrypting_media_source;
using clip::media::flv_seek_header;

namespace {

using large_media_stream = server_fixture;

std::string media_head(std::uint64_t length) {
  return "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: " +
         std::to_string(length) + "\r\nAccept-Ranges: bytes\r\n";
}

// The reply's head and at least body_bytes of its body, read from a stream left running.
http_response read_start_of_stream(unsigned short port, const std::string& request,
                                   std::size_t body_bytes) {
  test_client client(port);
  client.send(request);
  std::string received;
  http_response response;
  for (;;) {
    const std::string more = client.read_at_least(1);
    received += more;
    response = split_response(received);
    if (more.empty() ||
        (received.find("\r\n\r\n") != std::string::npos && response.body.size() >= body_bytes)) {
      return response;
    }
  }
}

TEST_F(large_media_stream, StartOffsetsPastTwoAndFourGibibytesReachTheirBytes) {
  const SparseMediaFiles sparse;
  const std::string seek_header(flv_seek_header.begin(), flv_seek_header.end());
  for (const std::string& path :
       {sparse.WritePlain("lecture.flv"), sparse.WriteProtected("lecture.flv.frmv")}) {
    const decrypting_media_source* source = register_media(path);
    for (const SparseMediaFiles::Marker& marker : SparseMediaFiles::Markers()) {
      SCOPED_TRACE(path + " from " + std::to_string(marker.offset));
      const std::string expected =
          seek_header + std::string(marker.bytes.begin(), marker.bytes.end());
      const http_response response = read_start_of_stream(
          port(), media_request(std::to_string(marker.offset)), expected.size());
      EXPECT_EQ(response.head,
                media_head(SparseMediaFiles::kMediaSize - marker.offset + seek_header.size()));
      EXPECT_EQ(response.body.substr(0, expected.size()), expected);
    }
    // The streams left running end at their next write; only then is the next file
    // registered, since registering reads the source on this thread.
    EXPECT_TRUE(wait_until([&] { return source->is_finished(); }));
  }
}

// Past the end of the media the stream is the seek header alone, at any size of offset.
TEST_F(large_media_stream, StartOffsetsPastTheEndGiveTheHeaderAlone) {
  const SparseMediaFiles sparse;
  register_media(sparse.WritePlain("lecture.flv"));
  const std::string seek_header(flv_seek_header.begin(), flv_seek_header.end());
  for (const std::string& start :
       std::vector<std::string>{std::to_string(SparseMediaFiles::kMediaSize), "6000000000",
                                "18446744073709551615", "99999999999999999999999"}) {
    SCOPED_TRACE(start);
    const http_response response = split_response(exchange(media_request(start)));
    EXPECT_EQ(response.head, media_head(seek_header.size()));
    EXPECT_EQ(response.body, seek_header);
  }
}

}  // namespace

}  // namespace clip::http
