#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace clip::state {

// Where the player's window stood and how large it was when it closed, kept with the rest of
// what the player remembers. The stored text is read back as untrusted: what it says is only
// used once fitted onto the displays there are now.
struct WindowPlacement {
  // A rectangle in screen pixels.
  struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const Rect&) const = default;
  };

  // Largest coordinate or size kept from the stored text; larger values are cut to it, which
  // leaves room to add two of them without overflow.
  static constexpr int kMaxCoordinate = 1 << 20;

  Rect frame;              // the window's frame when neither maximised nor fullscreen
  bool maximised = false;  // whether it was maximised

  // Reads "X Y WIDTH HEIGHT normal|maximised". Numbers beyond kMaxCoordinate are cut to it and a
  // size below 1 counts as 1; nothing for any other text.
  static std::optional<WindowPlacement> Parse(std::string_view text);
  // The text Parse reads.
  std::string ToText() const;

  // The frame to open with on displays (their work areas, the primary one first): the size cut
  // to fit the display the frame lies on most, at least minWidth x minHeight where that display
  // has room; the position kept, moved just enough that the whole frame is on that display; a
  // frame on no display is centred on the first one. The frame unchanged without displays.
  Rect FitTo(std::span<const Rect> displays, int minWidth, int minHeight) const;

  bool operator==(const WindowPlacement&) const = default;
};

}  // namespace clip::state
