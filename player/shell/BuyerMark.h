#pragma once
#include <string>

namespace clip::license {
struct License;
}

namespace clip::shell {

// What the page draws over a licensed lesson to name its buyer: the licence's label, its code
// and the seller's settings for the mark, as the argument of the page's setMark.
class BuyerMark {
 public:
  // {"label", "code", "opacity", "size", "interval"} of the licence that plays.
  static std::string Json(const license::License& license);
  // The argument of setMark for a file that names no buyer (a password or version-1 file).
  static constexpr const char* kNone = "null";
};

}  // namespace clip::shell
