#pragma once
#include <ostream>
#include <string>

namespace clip::tool {

// A one-line progress bar for a terminal: redrawn in place with a carriage return and
// erased again before the next line of the report is written.
class ProgressBar {
 public:
  // Cells between the brackets.
  static constexpr int kWidth = 30;
  // Longest label shown; longer ones keep their end ("...", then the tail).
  static constexpr std::size_t kMaxLabel = 40;

  // Draws on out (a terminal); label names the work, usually a file.
  ProgressBar(std::ostream& out, std::string label);

  // The bar's text without control characters, e.g. "[###...]  10%  film.flv".
  static std::string Render(int percent, const std::string& label);
  // Redraws the bar when percent differs from what is shown.
  void Update(int percent);
  // Erases the bar if it was drawn.
  void Clear();

 private:
  std::ostream& out_;
  std::string label_;
  int shown_ = -1;
};

}  // namespace clip::tool
