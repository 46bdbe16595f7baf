/*
 * Checks three things about WindowPlacement: that Parse reads exactly the text ToText writes,
 * clamping out-of-range numbers and rejecting anything else; that FitTo moves and sizes a stored
 * frame onto the display it overlaps most; and that ResumeStore saves and reloads a placement
 * beside its positions. It also checks that the store drops an unreadable window line.
 */
#include "player/state/WindowPlacement.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/state/ResumeStore.h"

namespace clip::state {

namespace {

namespace fs = std::filesystem;
using Rect = WindowPlacement::Rect;

TEST(WindowPlacement, ReadsItsOwnTextAndCutsOddNumbers) {
  // Coordinates past kMax are clamped to ±kMax and sizes below 1 are raised to 1, as in the third
  // and fourth cases, while a number too long to read at all fails the whole text.
  constexpr int kMax = WindowPlacement::kMaxCoordinate;
  const struct {
    const char* text;
    std::optional<WindowPlacement> expected;
  } cases[] = {
      {"10 20 800 600 normal", WindowPlacement{{10, 20, 800, 600}, false}},
      {"-1920 -5 1024 700 maximised", WindowPlacement{{-1920, -5, 1024, 700}, true}},
      {"99999999999 -99999999999 99999999999 -40 normal",
       WindowPlacement{{kMax, -kMax, kMax, 1}, false}},
      {"0 0 0 0 maximised", WindowPlacement{{0, 0, 1, 1}, true}},
      {"10 20 800 600", std::nullopt},
      {"10 20 800 600 normal extra", std::nullopt},
      {"10 20 800 600 Normal", std::nullopt},
      {"10  20 800 600 normal", std::nullopt},
      {"10 20 800 600 normal ", std::nullopt},
      {"+10 20 800 600 normal", std::nullopt},
      {"10 20 8e2 600 normal", std::nullopt},
      {"10 20 0x320 600 normal", std::nullopt},
      {"10 20 99999999999999999999999 600 normal", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WindowPlacement::Parse(c.text), c.expected) << c.text;
    if (c.expected) {
      // Each accepted placement must survive a round trip through its own text.
      EXPECT_EQ(WindowPlacement::Parse(c.expected->ToText()), c.expected) << c.text;
    }
  }
}

// In "mostly on the second", 700 of the 800 columns lie on the second display, so the frame is
// pushed to its right edge at 0 (x = -800). "In the gap" touches neither display, so it is centred
// on the primary with its height raised to 200: (1920-1200)/2 = 360 and (1050-200)/2 = 425.
TEST(WindowPlacement, FitsOntoTheDisplayItLiesOnMost) {
  // A wide primary display and a second one to its left, a little lower.
  const std::vector<Rect> displays{{0, 0, 1920, 1050}, {-1280, 100, 1280, 1024}};
  const struct {
    const char* name;
    Rect stored;
    Rect fitted;
  } cases[] = {
      {"inside the primary", {100, 80, 800, 600}, {100, 80, 800, 600}},
      {"inside the second", {-1200, 200, 800, 600}, {-1200, 200, 800, 600}},
      {"half off the right edge", {1500, 80, 800, 600}, {1120, 80, 800, 600}},
      {"above the top", {100, -300, 800, 600}, {100, 0, 800, 600}},
      {"mostly on the second", {-700, 150, 800, 600}, {-800, 150, 800, 600}},
      {"across both, more on the primary", {-200, 150, 800, 600}, {0, 150, 800, 600}},
      {"larger than any display", {-50, -50, 99999, 99999}, {0, 0, 1920, 1050}},
      {"below the smallest window", {100, 80, 10, 5}, {100, 80, 320, 200}},
      {"off every display", {50000, 50000, 800, 600}, {560, 225, 800, 600}},
      {"in the gap beside the second", {-1280, 0, 1200, 90}, {360, 425, 1200, 200}},
  };
  for (const auto& c : cases) {
    const WindowPlacement placement{c.stored, false};
    EXPECT_EQ(placement.FitTo(displays, 320, 200), c.fitted) << c.name;
  }
  const WindowPlacement any{{5, 5, 100, 100}, false};
  // With no displays, the stored frame comes back unchanged.
  EXPECT_EQ(any.FitTo({}, 320, 200), any.frame) << "no displays known";
  const std::vector<Rect> tiny{{0, 0, 300, 150}};
  // When the display is smaller than the 320 by 200 minimum, the display's own size wins.
  EXPECT_EQ(any.FitTo(tiny, 320, 200), (Rect{0, 0, 300, 150})) << "a display below the minimum";
}

TEST(WindowPlacement, IsKeptInTheResumeStoreAndDroppedWhenUnreadable) {
  // The process id keeps parallel runs from sharing a file, and the remove starts each run from no
  // file.
  const fs::path file =
      fs::temp_directory_path() / ("window-placement-" + std::to_string(::getpid()));
  fs::remove(file);
  {
    ResumeStore store(file);
    ASSERT_TRUE(store.Load());
    EXPECT_EQ(store.Window(), std::nullopt);
    store.SetPosition(std::string(64, 'a'), 12.5);
    store.SetWindow({{-40, 30, 1000, 700}, true});
    ASSERT_TRUE(store.Save());
  }
  ResumeStore again(file);
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Window(), (WindowPlacement{{-40, 30, 1000, 700}, true}));
  EXPECT_EQ(again.Position(std::string(64, 'a')), 12.5) << "the files' lines are read as before";

  // The file is overwritten with a window line of only three numbers: Load still succeeds, but the
  // placement is dropped.
  std::ofstream(file, std::ios::binary) << "clipview-resume 1\nwindow 1 2 3\n";
  ASSERT_TRUE(again.Load());
  EXPECT_EQ(again.Window(), std::nullopt);
  fs::remove(file);
}

}  // namespace

}  // namespace clip::state
