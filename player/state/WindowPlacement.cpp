#include "player/state/WindowPlacement.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

namespace clip::state {

namespace {

constexpr std::string_view kNormal = "normal";
constexpr std::string_view kMaximised = "maximised";

// The next space-separated word of text, taken off its front.
std::string_view NextWord(std::string_view& text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
  return word;
}

// A decimal integer cut to [low, WindowPlacement::kMaxCoordinate]; nothing for anything but
// digits after an optional minus, or a number too long for 64 bits.
std::optional<int> Coordinate(std::string_view word, int low) {
  std::int64_t value = 0;
  const char* end = word.data() + word.size();
  const auto [stop, error] = std::from_chars(word.data(), end, value);
  if (word.empty() || error != std::errc() || stop != end) return std::nullopt;
  return static_cast<int>(std::clamp<std::int64_t>(value, low, WindowPlacement::kMaxCoordinate));
}

// The area two rectangles share, in square pixels; 0 when they do not meet.
std::int64_t SharedArea(const WindowPlacement::Rect& a, const WindowPlacement::Rect& b) {
  const std::int64_t left = std::max(a.x, b.x);
  const std::int64_t top = std::max(a.y, b.y);
  const std::int64_t right =
      std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  return right > left && bottom > top ? (right - left) * (bottom - top) : 0;
}

}  // namespace

std::optional<WindowPlacement> WindowPlacement::Parse(std::string_view text) {
  // A space at the end would pass as an empty last word.
  if (text.empty() || text.back() == ' ') return std::nullopt;
  WindowPlacement placement;
  const std::optional<int> x = Coordinate(NextWord(text), -kMaxCoordinate);
  const std::optional<int> y = Coordinate(NextWord(text), -kMaxCoordinate);
  const std::optional<int> width = Coordinate(NextWord(text), 1);
  const std::optional<int> height = Coordinate(NextWord(text), 1);
  const std::string_view state = NextWord(text);
  if (!x || !y || !width || !height || !text.empty() || (state != kNormal && state != kMaximised)) {
    return std::nullopt;
  }
  placement.frame = {*x, *y, *width, *height};
  placement.maximised = state == kMaximised;
  return placement;
}

std::string WindowPlacement::ToText() const {
  return std::to_string(frame.x) + ' ' + std::to_string(frame.y) + ' ' +
         std::to_string(frame.width) + ' ' + std::to_string(frame.height) + ' ' +
         std::string(maximised ? kMaximised : kNormal);
}

WindowPlacement::Rect WindowPlacement::FitTo(std::span<const Rect> displays, int minWidth,
                                             int minHeight) const {
  const Rect* home = nullptr;
  std::int64_t most = 0;
  for (const Rect& display : displays) {
    if (display.width <= 0 || display.height <= 0) continue;
    if (home == nullptr) home = &display;
    if (const std::int64_t shared = SharedArea(frame, display); shared > most) {
      most = shared;
      home = &display;
    }
  }
  if (home == nullptr) return frame;
  Rect fitted = frame;
  // A display smaller than the smallest window still gets a window that fits on it.
  fitted.width = std::min(std::max(frame.width, minWidth), home->width);
  fitted.height = std::min(std::max(frame.height, minHeight), home->height);
  if (most == 0) {
    fitted.x = home->x + (home->width - fitted.width) / 2;
    fitted.y = home->y + (home->height - fitted.height) / 2;
  } else {
    fitted.x = std::clamp(frame.x, home->x, home->x + home->width - fitted.width);
    fitted.y = std::clamp(frame.y, home->y, home->y + home->height - fitted.height);
  }
  return fitted;
}

}  // namespace clip::state
