#include "remote/UnitCache.h"

#include <gtest/gtest.h>

namespace clip::remote {
namespace {

TEST(UnitCache, DropsTheUnitUsedLongestAgo) {
  UnitCache cache(2);
  cache.Put(1, {1});
  cache.Put(2, {2});
  ASSERT_NE(cache.Find(1), nullptr);  // 2 is now the older
  cache.Put(3, {3});
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.Find(2), nullptr);
  ASSERT_NE(cache.Find(1), nullptr);
  EXPECT_EQ((*cache.Find(3))[0], 3);
  cache.Put(3, {4});  // replacing keeps the count
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ((*cache.Find(3))[0], 4);
}

}  // namespace
}  // namespace clip::remote
