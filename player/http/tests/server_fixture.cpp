/*
 * Runs each test against a real loopback server. The constructor writes the document root; SetUp
 * publishes the fixture's registry and starts a server on a port the system chooses. TearDown
 * stops the server before it closes the registry's sources and clears the global. Tests either
 * send raw bytes through exchange or poll with wait_until for state that changes on the server's
 * side.
 */
#include "player/http/tests/server_fixture.h"

#include <filesystem>
#include <thread>

#include "player/http/tests/test_client.h"
#include "player/media/decrypting_media_source.h"

namespace clip::http {

using clip::media::decrypting_media_source;
using clip::media::g_mediaRegistry;

server_fixture::server_fixture() {
  std::filesystem::create_directories(files_.path_of("player"));
  files_.write_plain("index.html", {'h', 'i'});
  const std::string page = kPageBody;
  files_.write_plain("player/player.html", std::vector<std::uint8_t>(page.begin(), page.end()));
  // The root is the folder files_ writes into, found as the parent of index.html.
  doc_root_ = std::filesystem::path(files_.path_of("index.html")).parent_path().string();
}

void server_fixture::SetUp() {
  // Published before the server starts, so even the first request sees this registry.
  g_mediaRegistry = &registry_;
  server_ = std::make_unique<loopback_server>("127.0.0.1", "0", doc_root_);
  server_->run();
}

void server_fixture::TearDown() {
  server_->stop();
  registry_.close_all_sources();
  g_mediaRegistry = nullptr;
}

std::string server_fixture::exchange(const std::string& raw) {
  test_client client(port());
  client.send(raw);
  const test_client::read_result result = client.read_to_end();
  EXPECT_TRUE(result.closed) << "the server closes after one reply";
  return result.bytes;
}

decrypting_media_source* server_fixture::register_media(const std::string& path) {
  registry_.set_current_media(kMediaName, path);
  // acquire opens the source through the player path, and release drops that user at once, so the
  // source stays owned by the registry with no holder.
  decrypting_media_source* source = registry_.acquire(std::string("\\player\\") + kMediaName);
  registry_.release(source);
  return source;
}

std::string server_fixture::media_request(const std::string& start) {
  return std::string("GET /player/") + kMediaName + "?start=" + start + " HTTP/1.1\r\n\r\n";
}

bool server_fixture::wait_until(const std::function<bool()>& condition,
                                std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    // The deadline is checked only after condition, so condition is tested at least once even with
    // a zero timeout.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace clip::http
