#include "tools/ProgressBar.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace clip::tool {

namespace {

// Erases from the cursor to the end of the line.
constexpr char kEraseLine[] = "\r\x1b[K";

std::string ShortLabel(const std::string& label) {
  if (label.size() <= ProgressBar::kMaxLabel) return label;
  std::size_t from = label.size() - (ProgressBar::kMaxLabel - 3);
  // Never start inside a UTF-8 sequence.
  while (from < label.size() && (static_cast<unsigned char>(label[from]) & 0xC0) == 0x80) ++from;
  return "..." + label.substr(from);
}

}  // namespace

ProgressBar::ProgressBar(std::ostream& out, std::string label)
    : out_(out), label_(std::move(label)) {}

std::string ProgressBar::Render(int percent, const std::string& label) {
  percent = std::clamp(percent, 0, 100);
  const int filled = percent * kWidth / 100;
  char figure[8];
  std::snprintf(figure, sizeof figure, "%3d%%", percent);
  // Appended piece by piece: chains of operator+ on temporaries make GCC's optimiser
  // warn of overlapping copies that cannot happen (-Wrestrict).
  std::string line = "[";
  line.append(static_cast<std::size_t>(filled), '#');
  line.append(static_cast<std::size_t>(kWidth - filled), '.');
  line.append("] ").append(figure).append("  ").append(ShortLabel(label));
  return line;
}

void ProgressBar::Update(int percent) {
  if (percent == shown_) return;
  shown_ = percent;
  out_ << kEraseLine << Render(percent, label_) << std::flush;
}

void ProgressBar::Clear() {
  if (shown_ < 0) return;
  shown_ = -1;
  out_ << kEraseLine << std::flush;
}

}  // namespace clip::tool
