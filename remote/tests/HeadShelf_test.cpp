#include "remote/HeadShelf.h"

#include <gtest/gtest.h>

namespace clip::remote {
namespace {

std::shared_ptr<const RemoteHead> Head(const std::string& url, std::uint64_t size) {
  auto head = std::make_shared<RemoteHead>();
  head->url = url;
  head->size = size;
  return head;
}

TEST(HeadShelf, LendsAHeadForAWhileAfterItsLastUseAndKeepsOnlyAFew) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start{};
  HeadShelf shelf;
  shelf.Keep(Head("http://h/a", 1), start);
  shelf.Keep(Head("http://h/a", 2), start);  // the newer answer replaces the older
  ASSERT_NE(shelf.Find("http://h/a", start), nullptr);
  EXPECT_EQ(shelf.Find("http://h/a", start)->size, 2u);
  EXPECT_EQ(shelf.Find("http://h/a?sig=1", start), nullptr);

  // Each lend counts as a use: a head lent again and again stays.
  Clock::time_point now = start;
  for (int i = 0; i < 3; ++i) {
    now += HeadShelf::kKept;
    EXPECT_NE(shelf.Find("http://h/a", now), nullptr) << i;
  }
  EXPECT_EQ(shelf.Find("http://h/a", now + HeadShelf::kKept + std::chrono::seconds(1)), nullptr);
  EXPECT_EQ(shelf.Find("http://h/a", now), nullptr);  // gone for good once expired

  // The head used longest ago makes room.
  for (std::size_t i = 0; i <= HeadShelf::kHeads; ++i) {
    if (i == HeadShelf::kHeads) {
      ASSERT_NE(shelf.Find("http://h/0", now), nullptr);
    }
    shelf.Keep(Head("http://h/" + std::to_string(i), i), now);
  }
  EXPECT_NE(shelf.Find("http://h/0", now), nullptr);
  EXPECT_EQ(shelf.Find("http://h/1", now), nullptr);
  shelf.Forget("http://h/0");
  EXPECT_EQ(shelf.Find("http://h/0", now), nullptr);
  EXPECT_NE(shelf.Find("http://h/2", now), nullptr);
}

}  // namespace
}  // namespace clip::remote
