/*
 * Tests ProgressBar: the static Render that draws a 30-cell bar, a right-aligned percent clamped
 * to 0..100 and a label, and an instance that redraws on a stream only when the percent changes.
 */
#include "tools/ProgressBar.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace clip::tool {

namespace {

TEST(ProgressBarTest, RendersFilledCellsAndPercent) {
  struct Case {
    int percent;
    std::string expected;
  };
  // Filled cells are percent times 30 over 100, rounded down: 5% gives 1 cell and 50% gives 15; -3
  // and 250 are clamped to 0 and 100 first.
  const Case cases[] = {
      {0, "[..............................]   0%  f.flv"},
      {5, "[#.............................]   5%  f.flv"},
      {50, "[###############...............]  50%  f.flv"},
      {100, "[##############################] 100%  f.flv"},
      {-3, "[..............................]   0%  f.flv"},
      {250, "[##############################] 100%  f.flv"},
  };
  for (const Case& c : cases) EXPECT_EQ(ProgressBar::Render(c.percent, "f.flv"), c.expected);
}

TEST(ProgressBarTest, LongLabelKeepsItsEndAndWholeCharacters) {
  // 2-byte characters, so a cut at a fixed byte count would land inside one.
  std::string label = "/videos/";
  // Thirty two-byte characters make the label long enough that it has to be shortened at the
  // front.
  for (int i = 0; i < 30; ++i) label += "\xC3\xA9";
  label += "/film.flv";
  const std::string shown = ProgressBar::Render(0, label);
  const std::string tail = shown.substr(shown.find("%  ") + 3);
  EXPECT_LE(tail.size(), ProgressBar::kMaxLabel);
  EXPECT_EQ(tail.substr(0, 3), "...");
  EXPECT_EQ(tail.substr(tail.size() - 9), "/film.flv");
  // The byte after "..." must not be a UTF-8 continuation byte (top bits 10), so the cut falls
  // between whole characters.
  EXPECT_NE(static_cast<unsigned char>(tail[3]) & 0xC0, 0x80);
}

TEST(ProgressBarTest, RedrawsOnlyOnChangeAndErasesOnlyWhatItDrew) {
  std::ostringstream out;
  ProgressBar bar(out, "a.flv");
  // Clear before anything is drawn writes nothing.
  bar.Clear();
  EXPECT_EQ(out.str(), "");
  bar.Update(2);
  bar.Update(2);
  bar.Update(5);
  bar.Clear();
  bar.Clear();
  // Each draw starts with a carriage return and erase-to-end-of-line; the repeated 2 draws
  // nothing, and the second Clear adds nothing.
  const std::string erase = "\r\x1b[K";
  EXPECT_EQ(out.str(), erase + ProgressBar::Render(2, "a.flv") + erase +
                           ProgressBar::Render(5, "a.flv") + erase);
}

}  // namespace

}  // namespace clip::tool
