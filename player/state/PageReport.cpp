/*
 * Reads the two page messages that carry data into a PageReport: "position:" with decimal seconds
 * and "settings:" with a JSON object. The values go through ParseSeconds and
 * PlayerSettings::FromJson. Any other text, or a field that fails to parse or is out of range,
 * leaves the report as it was default-constructed.
 */
#include "player/state/PageReport.h"

#include <charconv>
#include <optional>

#include "player/state/PageMessages.h"

namespace clip::state {

namespace {

constexpr std::string_view kPositionPrefix = page_message::kPosition;
constexpr std::string_view kSettingsPrefix = page_message::kSettings;

// Decimal seconds as the page writes them: digits, then at most 3 decimals.
std::optional<double> ParseSeconds(std::string_view text) {
  // Accepts 1 to 9 whole digits, then optionally '.' and 1 to 3 digits. "12.5" passes, but "12.",
  // ".5", "1.2345", "-1" and "1e3" do not.
  const std::size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  const auto digits = [](std::string_view part) {
    return part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // A second dot leaves a '.' in the fraction, so "1.2.3" fails the digit check.
  if (whole.empty() || whole.size() > 9 || !digits(whole) || fraction.size() > 3 ||
      !digits(fraction) || (dot != std::string_view::npos && fraction.empty())) {
    return std::nullopt;
  }
  double seconds = 0;
  // from_chars then reads the checked text as a double, and end must reach the last character.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seconds;
}

}  // namespace

PageReport PageReport::Parse(std::string_view text) {
  PageReport report;
  if (text.substr(0, kPositionPrefix.size()) == kPositionPrefix) {
    const std::optional<double> seconds = ParseSeconds(text.substr(kPositionPrefix.size()));
    // A parsed position above kMaxPosition is dropped like a malformed one.
    if (seconds && *seconds <= kMaxPosition) {
      report.kind = Kind::Position;
      report.position = *seconds;
    }
  } else if (text.substr(0, kSettingsPrefix.size()) == kSettingsPrefix) {
    const std::optional<PlayerSettings> settings =
        PlayerSettings::FromJson(text.substr(kSettingsPrefix.size()));
    if (settings) {
      report.kind = Kind::Settings;
      report.settings = *settings;
    }
  }
  return report;
}

}  // namespace clip::state
