#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "player/http/loopback_server.h"
#include "player/media/media_registry.h"
#include "player/media/tests/media_test_files.h"

namespace clip::media {
class decrypting_media_source;
}

namespace clip::http {

// A loopback server on a free port with a document root of its own (index.html and
// player/player.html) and a registry published in g_mediaRegistry.
class server_fixture : public testing::Test {
 protected:
  // The media name every test registers.
  static constexpr char kMediaName[] = "0123456789ABCDEF0123456789ABCDEF";
  // Body of player/player.html.
  static constexpr char kPageBody[] = "<html><body>player</body></html>";

  server_fixture();
  void SetUp() override;
  void TearDown() override;

  // Port the server listens on.
  unsigned short port() const { return server_->local_port(); }
  // Sends raw on a new connection and returns everything received until the server closes.
  std::string exchange(const std::string& raw);
  // Makes path the current media and returns its source, held by nobody (finished).
  media::decrypting_media_source* register_media(const std::string& path);
  // A GET for the current media from start.
  static std::string media_request(const std::string& start);
  // Polls condition every millisecond until it holds or timeout passes.
  static bool wait_until(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

  media::media_test_files files_;
  std::string doc_root_;
  media::media_registry registry_;
  std::unique_ptr<loopback_server> server_;
};

}  // namespace clip::http
