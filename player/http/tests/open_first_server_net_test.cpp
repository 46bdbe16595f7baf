#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "player/http/loopback_server.h"
#include "player/http/open_first_server.h"

namespace clip::http {

namespace {

// The player's fallback with the real server: a port that is taken is reported and
// the next one is used. The port is held by a plain socket: an Asio acceptor here makes
// GCC's optimiser see null dereferences inside Asio's reactor (-Wnull-dereference).
class open_first_server_net : public testing::Test {
 protected:
  open_first_server_net() {
    m_taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (m_taken < 0 || ::bind(m_taken, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_taken, 1) != 0 ||
        ::getsockname(m_taken, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no port to take";
    }
    m_port = ntohs(address.sin_port);
  }
  ~open_first_server_net() override {
    if (m_taken >= 0) ::close(m_taken);
  }

  std::string TakenPort() const { return std::to_string(m_port); }

  static std::unique_ptr<loopback_server> Make(const std::string& port) {
    return std::make_unique<loopback_server>("127.0.0.1", port,
                                             std::filesystem::temp_directory_path().string());
  }

  int m_taken = -1;
  unsigned short m_port = 0;
};

TEST_F(open_first_server_net, TakenPortFallsBackToASystemChosenOne) {
  std::string errors;
  auto server = open_first_server<loopback_server>({TakenPort(), "0"}, Make, errors);
  ASSERT_TRUE(server) << errors;
  EXPECT_NE(server->local_port(), 0);
  EXPECT_NE(std::to_string(server->local_port()), TakenPort());
  EXPECT_EQ(errors.rfind(TakenPort() + ": ", 0), 0u) << errors;
}

TEST_F(open_first_server_net, NoPortLeftGivesNoServerAndEveryReason) {
  std::string errors;
  auto server = open_first_server<loopback_server>({TakenPort(), TakenPort()}, Make, errors);
  EXPECT_FALSE(server);
  EXPECT_NE(errors.find('\n'), std::string::npos) << errors;
}

}  // namespace

}  // namespace clip::http
