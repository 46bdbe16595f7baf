#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "license/LicenseRights.h"
#include "license/LicenseVerdict.h"

namespace clip::license {

// What the viewer keeps between runs to enforce a licence's rights: the latest time seen and,
// per licence serial, its first play and plays used. The file is text followed by an
// HMAC-SHA-256 under a key derived from the viewer's private key, so that it cannot be edited
// without that key (it can still be restored whole: see the README).
class ViewerState {
 public:
  // How far the clock may lag the latest time seen before limited licences are refused.
  static constexpr std::int64_t kClockSlack = 24 * 60 * 60;
  // Most licences kept; the file grows by one line per licence ever played.
  static constexpr std::size_t kMaxEntries = 100000;

  // Per licence: when it first played and how often.
  struct Entry {
    std::int64_t first_play = 0;
    std::uint32_t plays = 0;
  };
  // The verdict of Check, with the time a licence ended when it has.
  struct Outcome {
    LicenseVerdict verdict = LicenseVerdict::kOk;
    // For kExpired: the moment the licence ended.
    std::int64_t ended_at = 0;
  };

  // Whether rights let licence serial play at now.
  Outcome Check(const LicenseRights& rights, std::string_view serial, std::int64_t now) const;
  // Counts one opening of a lesson under serial at now and moves the latest time seen.
  void RecordPlay(std::string_view serial, std::int64_t now);
  // Moves the latest time seen to now if it is later.
  void See(std::int64_t now);

  // The file's text, authenticated under mac_key.
  std::string Write(std::span<const std::uint8_t, 32> mac_key) const;
  // The state in text when its MAC holds under mac_key and every line is well formed.
  static std::optional<ViewerState> Read(std::string_view text,
                                         std::span<const std::uint8_t, 32> mac_key);

  // The latest time seen.
  std::int64_t latest() const { return latest_; }
  // The entry of serial, if it ever played.
  const Entry* Find(std::string_view serial) const;

 private:
  std::int64_t latest_ = 0;
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace clip::license
