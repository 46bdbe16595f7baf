#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace clip::license {

// How the buyer's mark is drawn over a licensed lesson, as the seller set it when issuing.
// The bounds keep it both there and readable: it can be made fainter or smaller, never gone.
struct LicenseMark {
  // Opacity of the mark's text, in percent.
  std::uint32_t opacity = 40;
  // Height of the mark's text, in percent of the picture's height.
  std::uint32_t size = 5;
  // Seconds the mark stays in one place; at most 15 so that it passes through every quarter
  // of the picture within a minute.
  std::uint32_t interval = 6;

  static constexpr std::uint32_t kMinOpacity = 15, kMaxOpacity = 80;
  static constexpr std::uint32_t kMinSize = 3, kMaxSize = 12;
  static constexpr std::uint32_t kMinInterval = 2, kMaxInterval = 15;

  // True when every setting is within its bounds.
  bool Fits() const {
    return opacity >= kMinOpacity && opacity <= kMaxOpacity && size >= kMinSize &&
           size <= kMaxSize && interval >= kMinInterval && interval <= kMaxInterval;
  }
  // "opacity size interval", as a licence's mark field holds it.
  std::string Text() const {
    return std::to_string(opacity) + ' ' + std::to_string(size) + ' ' + std::to_string(interval);
  }
  // The mark in a licence's field (three decimal numbers, each within its bounds); nothing
  // otherwise.
  static std::optional<LicenseMark> Parse(std::string_view text);

  bool operator==(const LicenseMark&) const = default;
};

}  // namespace clip::license
