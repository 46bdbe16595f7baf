#include "player/course/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace clip::course {
namespace {

// Each list is in the order a viewer expects; sorting any shuffle of it must give it back.
const std::vector<std::vector<std::string>> kOrderedLists = {
    {"第1课 开始.frmv", "第2课 变量.frmv", "第9课.frmv", "第10课 循环.frmv", "第24课.frmv",
     "第100课.frmv"},
    {"第一课.frmv", "第二课.frmv", "第九课.frmv", "第十课.frmv", "第十一课.frmv", "第二十课.frmv",
     "第二十三课.frmv", "第九十九课.frmv", "第一百课.frmv", "第一百零五课.frmv", "第一千课.frmv",
     "第二〇二四课.frmv"},
    {"lesson 1.mp4", "Lesson 2.mp4", "lesson 9.mp4", "LESSON 10.mp4", "lesson 11.mp4"},
    // Full-width digits and letters count as their ASCII forms.
    {"第１课.flv", "第2课.flv", "第３课.flv", "第10课.flv", "第１１课.flv"},
    {"ａ.flv", "B.flv", "ｃ.flv"},
    // Digits come after space and punctuation, before letters; a shorter name first.
    {"a", "a 1", "a-1", "a1", "a2b", "a10", "ab"},
    // Equal values are ordered by the plain bytes.
    {"01.mp4", "1.mp4", "A.mp4", "a.mp4"},
    // Digit runs longer than any integer type still compare by value.
    {"x99999999999999999999999.mp4", "x100000000000000000000000.mp4"},
};

TEST(NaturalOrder, SortsEachTableIntoItsOrder) {
  std::mt19937 random(7);
  for (const std::vector<std::string>& ordered : kOrderedLists) {
    for (int round = 0; round < 5; ++round) {
      std::vector<std::string> names = ordered;
      std::shuffle(names.begin(), names.end(), random);
      NaturalOrder::Sort(names);
      EXPECT_EQ(names, ordered);
    }
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
      EXPECT_TRUE(NaturalOrder::Less(ordered[i], ordered[i + 1])) << ordered[i];
      EXPECT_FALSE(NaturalOrder::Less(ordered[i + 1], ordered[i])) << ordered[i];
    }
  }
}

TEST(NaturalOrder, ChineseNumeralsAndDigitsMeetAtTheirValue) {
  EXPECT_TRUE(NaturalOrder::Less("第二课", "第3课"));
  EXPECT_TRUE(NaturalOrder::Less("第3课", "第十课"));
  EXPECT_TRUE(NaturalOrder::Less("第十二课", "第13课"));
}

TEST(NaturalOrder, BytesThatAreNotUtf8AreOrderedWithoutHarm) {
  std::vector<std::string> names = {"\xff\xfe.mp4", "a\xe4\xb8.mp4", "a.mp4", "\xc0\x80.mp4",
                                    "2.mp4"};
  NaturalOrder::Sort(names);
  EXPECT_EQ(names.front(), "2.mp4");
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    EXPECT_FALSE(NaturalOrder::Less(names[i + 1], names[i]));
  }
}

}  // namespace
}  // namespace clip::course
