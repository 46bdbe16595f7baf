/*
 * Checks how open_first_server walks a list of ports without opening any socket. A FakeBinder
 * builds a FakeServer only for the ports it is told are free, throws for every other port, and
 * records each port it was asked for. The tests compare that record, the port that was won and the
 * error text against kPlayerServerPorts, which is tried as 881, 18810, 18811, 18812 and then 0.
 */
#include "player/http/open_first_server.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace clip::http {

namespace {

struct FakeServer {
  std::string port;
};

// Makes servers only on the ports it is told are free, and remembers every try.
struct FakeBinder {
  std::vector<std::string> free;
  // A pointer, so that operator() can stay const and every copy of the binder appends to the one
  // vector the test reads afterwards.
  std::vector<std::string>* tried;
  std::unique_ptr<FakeServer> operator()(const std::string& port) const {
    tried->push_back(port);
    for (const std::string& f : free) {
      if (f == port) return std::make_unique<FakeServer>(FakeServer{port});
    }
    // Every port that is not free fails with this same message, which is why
    // ReportsEveryPortWhenNoneWorks can spell out the whole error text.
    throw std::runtime_error("bind: Permission denied");
  }
};

TEST(open_first_server, TakesTheFixedPortWhenItCan) {
  std::vector<std::string> tried;
  // Starts non-empty to show that a success clears errors rather than leaving earlier text behind.
  std::string errors = "stale";
  auto server =
      open_first_server<FakeServer>(kPlayerServerPorts, FakeBinder{{"881", "0"}, &tried}, errors);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->port, "881");
  // Only one try: the first port that binds ends the search.
  EXPECT_EQ(tried, std::vector<std::string>{"881"});
  EXPECT_EQ(errors, "");
}

// Without privileges the same fixed port comes first every time; a system-chosen port only
// when the fixed ones are all taken.
TEST(open_first_server, FallsBackToTheFixedUnprivilegedPortsThenToASystemChosenOne) {
  // Each case frees only a tail of the list. In the second case 881, 18810 and 18811 throw and
  // 18812 binds, so four ports are tried.
  const struct {
    std::vector<std::string> free;
    std::string taken;
    std::vector<std::string> tried;
  } cases[] = {
      {{"18810", "18811", "18812", "0"}, "18810", {"881", "18810"}},
      {{"18812", "0"}, "18812", {"881", "18810", "18811", "18812"}},
      {{"0"}, "0", {"881", "18810", "18811", "18812", "0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tried;
    std::string errors;
    auto server =
        open_first_server<FakeServer>(kPlayerServerPorts, FakeBinder{c.free, &tried}, errors);
    ASSERT_TRUE(server);
    EXPECT_EQ(server->port, c.taken);
    EXPECT_EQ(tried, c.tried);
  }
}

TEST(open_first_server, ReportsEveryPortWhenNoneWorks) {
  std::vector<std::string> tried;
  std::string errors;
  auto server = open_first_server<FakeServer>(kPlayerServerPorts, FakeBinder{{}, &tried}, errors);
  EXPECT_FALSE(server);
  // One "port: message" line for each failure, joined by newlines, with no newline after the last.
  EXPECT_EQ(errors,
            "881: bind: Permission denied\n18810: bind: Permission denied\n"
            "18811: bind: Permission denied\n18812: bind: Permission denied\n"
            "0: bind: Permission denied");
}

}  // namespace

}  // namespace clip::http
