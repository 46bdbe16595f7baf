/*
 * Enforces licence rights across runs from two pieces of state: latest_, the latest time seen, and
 * entries_, which holds each serial's first play and play count. Check only reads them, while
 * RecordPlay and See only move them forward. Write turns them into text and appends an HMAC line.
 * Read accepts text only when that HMAC holds and every line parses, so a state either loads whole
 * or not at all.
 */
#include "license/ViewerState.h"

#include <charconv>

#include "license/Base64.h"
#include "license/LicenseCrypto.h"

namespace clip::license {

namespace {

constexpr std::string_view kFirstLine = "clip viewer state 1\n";
constexpr std::string_view kMacLine = "mac: ";
constexpr std::int64_t kDay = 24 * 60 * 60;

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class T>
bool Number(std::string_view text, T& out) {
  // Digits only, so no sign, space or '+'. Nineteen digits is the longest int64 value; from_chars
  // still refuses larger 19-digit numbers, and anything above 4294967295 for a uint32_t.
  if (text.empty() || text.size() > 19) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

}  // namespace

ViewerState::Outcome ViewerState::Check(const LicenseRights& rights, std::string_view serial,
                                        std::int64_t now) const {
  // This check comes first and applies only to limited rights. With latest_ at T, now must be at
  // least T minus one day: T - 2 days is refused and T - 1 day passes.
  if (rights.Limited() && now < latest_ - kClockSlack) return {LicenseVerdict::kClockSetBack, 0};
  if (rights.not_before && now < *rights.not_before) return {LicenseVerdict::kNotYetValid, 0};
  if (rights.until && now >= *rights.until) return {LicenseVerdict::kExpired, *rights.until};
  const Entry* entry = Find(serial);
  // Days count from the first recorded play, not from issue. With first_play F and days 7, the end
  // is F + 604800, reached at now == end. No entry means the days have not started.
  if (rights.days && entry != nullptr) {
    const std::int64_t end = entry->first_play + static_cast<std::int64_t>(*rights.days) * kDay;
    if (now >= end) return {LicenseVerdict::kExpired, end};
  }
  if (rights.plays && entry != nullptr && entry->plays >= *rights.plays) {
    return {LicenseVerdict::kPlaysUsedUp, 0};
  }
  // A zero-play licence is used up even before any entry exists, which the check above cannot see.
  if (rights.plays && *rights.plays == 0) return {LicenseVerdict::kPlaysUsedUp, 0};
  return {};
}

void ViewerState::RecordPlay(std::string_view serial, std::int64_t now) {
  // Recording a play also advances latest_, so a later Check with an earlier clock can return
  // kClockSetBack.
  See(now);
  auto it = entries_.find(serial);
  // first_play is set only when the serial is new; later plays only count, and the count stops at
  // UINT32_MAX.
  if (it == entries_.end()) it = entries_.emplace(std::string(serial), Entry{now, 0}).first;
  if (it->second.plays < UINT32_MAX) ++it->second.plays;
}

void ViewerState::See(std::int64_t now) {
  if (now > latest_) latest_ = now;
}

const ViewerState::Entry* ViewerState::Find(std::string_view serial) const {
  const auto it = entries_.find(serial);
  return it == entries_.end() ? nullptr : &it->second;
}

std::string ViewerState::Write(std::span<const std::uint8_t, 32> mac_key) const {
  std::string text(kFirstLine);
  text += "latest: " + std::to_string(latest_) + '\n';
  // std::map iterates in serial order, so equal states give equal text and equal MACs.
  for (const auto& [serial, entry] : entries_) {
    text +=
        serial + ' ' + std::to_string(entry.first_play) + ' ' + std::to_string(entry.plays) + '\n';
  }
  std::uint8_t mac[32];
  // The MAC covers every line up to and including the last entry's newline, which is the same span
  // Read calls body.
  if (!LicenseCrypto::Hmac(mac_key, AsBytes(text), mac)) return {};
  return text + std::string(kMacLine) + Base64::Encode(mac, true) + '\n';
}

std::optional<ViewerState> ViewerState::Read(std::string_view text,
                                             std::span<const std::uint8_t, 32> mac_key) {
  if (text.size() < 2 || text.back() != '\n') return std::nullopt;
  // Searching from size() - 2 skips the final newline and finds the one that ends the body. For
  // "A\nmac: X\n", mac_at is 1 and the body is "A\n".
  const std::size_t mac_at = text.rfind('\n', text.size() - 2);
  if (mac_at == std::string_view::npos) return std::nullopt;
  const std::string_view body = text.substr(0, mac_at + 1);
  std::string_view mac_line = text.substr(mac_at + 1);
  mac_line.remove_suffix(1);
  if (!mac_line.starts_with(kMacLine)) return std::nullopt;
  const auto mac = Base64::Decode(mac_line.substr(kMacLine.size()), true);
  std::uint8_t expected[32];
  // Nothing of the text is believed before its MAC holds.
  if (!mac || !LicenseCrypto::Hmac(mac_key, AsBytes(body), expected) ||
      !LicenseCrypto::Equal(expected, *mac)) {
    return std::nullopt;
  }
  if (!body.starts_with(kFirstLine)) return std::nullopt;
  std::string_view rest = body.substr(kFirstLine.size());
  ViewerState state;
  bool first = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    if (first) {
      // The first line after the header must be the latest time; 8 is the length of "latest: ".
      if (!line.starts_with("latest: ") || !Number(line.substr(8), state.latest_)) {
        return std::nullopt;
      }
      first = false;
      continue;
    }
    // a and b are the two spaces of "serial first_play plays". A third space lands inside the
    // plays field, which Number refuses, and a == 0 refuses an empty serial.
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    Entry entry;
    if (b == std::string_view::npos || a == 0 ||
        !Number(line.substr(a + 1, b - a - 1), entry.first_play) ||
        !Number(line.substr(b + 1), entry.plays) || state.entries_.size() >= kMaxEntries ||
        !state.entries_.emplace(std::string(line.substr(0, a)), entry).second) {
      return std::nullopt;
    }
  }
  // A body with the header but no latest line is refused.
  if (first) return std::nullopt;
  return state;
}

}  // namespace clip::license
