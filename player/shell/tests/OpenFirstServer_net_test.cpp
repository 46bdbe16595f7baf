/*
 * Checks OpenFirstServer against a real loopback_server. The fixture keeps one loopback port bound
 * with its own acceptor for the whole test. Each test hands OpenFirstServer a list of ports to try
 * and a factory that builds servers. It then checks the server it gets back and the error text it
 * gathered.
 */
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <filesystem>
#include <memory>
#include <string>

#include "player/http/loopback_server.h"
#include "player/shell/OpenFirstServer.h"

namespace clip::shell {

using clip::http::loopback_server;

namespace {

namespace asio = boost::asio;

// The player's fallback with the real server: a port that is taken is reported and
// the next one is used.
class OpenFirstServerNet : public testing::Test {
 protected:
  // Port 0 lets the system pick a free port. The acceptor holds it open until the fixture is
  // destroyed, so any server asked for that port cannot bind it.
  OpenFirstServerNet()
      : m_taken(m_io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {}

  std::string TakenPort() const { return std::to_string(m_taken.local_endpoint().port()); }

  static std::unique_ptr<loopback_server> Make(const std::string& port) {
    return std::make_unique<loopback_server>("127.0.0.1", port,
                                             std::filesystem::temp_directory_path().string());
  }

  asio::io_context m_io;
  asio::ip::tcp::acceptor m_taken;
};

TEST_F(OpenFirstServerNet, TakenPortFallsBackToASystemChosenOne) {
  std::string errors;
  // The taken port fails first, and "0" then lets the system choose any free port.
  auto server = OpenFirstServer<loopback_server>({TakenPort(), "0"}, Make, errors);
  ASSERT_TRUE(server) << errors;
  EXPECT_NE(server->local_port(), 0);
  EXPECT_NE(std::to_string(server->local_port()), TakenPort());
  // rfind(x, 0) == 0 tests whether errors starts with x, here "<taken port>: ".
  EXPECT_EQ(errors.rfind(TakenPort() + ": ", 0), 0u) << errors;
}

TEST_F(OpenFirstServerNet, NoPortLeftGivesNoServerAndEveryReason) {
  std::string errors;
  // Both entries name the held port, so every attempt fails.
  auto server = OpenFirstServer<loopback_server>({TakenPort(), TakenPort()}, Make, errors);
  EXPECT_FALSE(server);
  // A line break in errors shows that more than a single bare reason was written.
  EXPECT_NE(errors.find('\n'), std::string::npos) << errors;
}

}  // namespace

}  // namespace clip::shell
