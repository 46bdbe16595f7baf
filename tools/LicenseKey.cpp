/*
 * Unlocks the key of a file sealed for licensed playback and reports why when it cannot. Unlock
 * runs a fixed sequence: read and parse the licence, read and parse the file's header, open this
 * machine's viewer key, load the viewer state, judge the licence, then open the course key and
 * unlock the file's key. Each step that fails returns an Outcome at once. The state file is
 * written back only after the file's key is unlocked. The helpers in the anonymous namespace turn
 * dates, rights and verdicts into the words carried in Outcome.
 */
#include "tools/LicenseKey.h"

#include <chrono>
#include <ctime>
#include <memory>

#include "container/ByteSource.h"
#include "container/LicensedHeader.h"
#include "container/SealedKey.h"
#include "license/License.h"
#include "license/LicenseFiles.h"
#include "license/LicenseGate.h"
#include "license/ViewerKey.h"
#include "license/ViewerState.h"
#include "license/WipedArray.h"

namespace clip::tool {

namespace {

using container::SealedResult;
using license::LicenseVerdict;

// Largest state file read: one line per licence ever played.
constexpr std::size_t kMaxStateSize = 8 << 20;

// Formats Unix seconds in local time as "YYYY-MM-DD HH:MM". That is 16 characters plus the
// terminator, well inside the 32-byte buffer.
std::string Date(std::int64_t t) {
  const auto time = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
  return text;
}

// Joins the set limits with ", " in a fixed order. For example, days 30 and plays 5 give "30 days
// from the first play, 5 plays".
std::string Rights(const license::LicenseRights& r) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  if (r.not_before) add("from " + Date(*r.not_before));
  if (r.until) add("until " + Date(*r.until));
  if (r.days) add(std::to_string(*r.days) + " days from the first play");
  if (r.plays) add(std::to_string(*r.plays) + " plays");
  return text.empty() ? "no end, no count" : text;
}

// Every refusal carries kNoLicense as its result. The rights text is empty unless the caller
// passes it.
LicenseKey::Outcome Refused(LicenseVerdict verdict, std::string message, std::string rights = {}) {
  return {verdict, SealedResult::kNoLicense, std::move(message), std::move(rights)};
}

// Gives the reason shown for a verdict from LicenseGate::Judge. kOk gives an empty string, since
// it is never shown.
std::string VerdictText(const license::ViewerState::Outcome& outcome) {
  switch (outcome.verdict) {
    case LicenseVerdict::kOtherMachine:
      return "the licence is for another machine";
    case LicenseVerdict::kOtherSeller:
      return "the licence is signed by another seller than this file's";
    case LicenseVerdict::kOtherCourse:
      return "the licence is for another course";
    case LicenseVerdict::kNotYetValid:
      return "the licence is not valid yet";
    case LicenseVerdict::kExpired:
      return "the licence expired on " + Date(outcome.ended_at);
    case LicenseVerdict::kPlaysUsedUp:
      return "every play the licence allows is used";
    case LicenseVerdict::kClockSetBack:
      return "the system clock was set back";
    case LicenseVerdict::kStateDamaged:
      return "the licence state file was altered";
    case LicenseVerdict::kDamaged:
      return "the licence is damaged or altered";
    case LicenseVerdict::kNotFound:
      return "no licence";
    case LicenseVerdict::kOk:
      break;
  }
  return {};
}

}  // namespace

LicenseKey::Outcome LicenseKey::Unlock(const std::string& license_path, container::ByteSource& file,
                                       container::SealedKey* key, bool count_play) {
  // The licence is read and parsed before the media file is touched, so that later refusals can
  // carry its rights text.
  const auto text = license::LicenseFiles::Read(license_path, license::License::kMaxSize);
  if (!text) return Refused(LicenseVerdict::kNotFound, "cannot read the licence " + license_path);
  const auto read = license::License::Read(*text);
  if (!read) return Refused(LicenseVerdict::kDamaged, "the licence is damaged or altered");
  const std::string rights = Rights(read->rights);

  // The buffer is zeroed and sized for the largest header. got may be smaller for a short file,
  // and only got bytes are parsed and later unlocked.
  std::uint8_t header_bytes[container::LicensedHeader::kMaxSize] = {};
  std::uint32_t got = 0;
  if (file.ReadBytes(header_bytes, sizeof header_bytes, &got, 0) != container::kStatusOk) {
    return {LicenseVerdict::kNotFound, SealedResult::kIoFailed, "cannot be read", rights};
  }
  container::LicensedHeader header;
  const SealedResult parsed = container::LicensedHeader::Parse(header_bytes, got, &header);
  if (parsed != SealedResult::kOk) {
    return {LicenseVerdict::kNotFound, parsed, container::SealedResultText(parsed), rights};
  }

  license::ViewerKey viewer;
  const std::string key_path = license::LicenseFiles::ViewerKeyPath();
  const auto key_file = license::LicenseFiles::Read(key_path, license::ViewerKey::kFileSize);
  // A missing viewer key file is reported as a licence for another machine, with the command that
  // creates the key.
  if (!key_file) {
    return Refused(LicenseVerdict::kOtherMachine,
                   "the licence is for another machine (this one has no viewer key yet: "
                   "cliptool machine-code makes it)",
                   rights);
  }
  if (viewer.Open(*key_file, license::LicenseFiles::MachineIdPath()) !=
      license::ViewerKey::Result::kOk) {
    return Refused(LicenseVerdict::kOtherMachine,
                   "the viewer key " + key_path + " does not open on this machine", rights);
  }

  // The state key comes from the viewer key, so the state file opens only with this machine's
  // viewer.
  license::SecretKey state_key;
  if (!viewer.StateKey(state_key.span())) {
    return Refused(LicenseVerdict::kStateDamaged, "the licence state key cannot be derived");
  }
  const std::string state_path = license::LicenseFiles::ViewerStatePath();
  std::optional<license::ViewerState> state;
  const auto state_text = license::LicenseFiles::Read(state_path, kMaxStateSize);
  // A missing state file starts a fresh state. A state file that fails to read leaves state empty;
  // Judge then gets null, and no play is recorded or written.
  state = state_text ? license::ViewerState::Read(*state_text, state_key.span())
                     : std::optional<license::ViewerState>(license::ViewerState());
  // One timestamp in Unix seconds serves both the judgement and the play recorded below.
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  const auto outcome = license::LicenseGate::Judge(
      *read, header.course, std::span<const std::uint8_t, 32>(header.seller_key),
      viewer.public_key(), state ? &*state : nullptr, now);
  if (outcome.verdict != LicenseVerdict::kOk) {
    return Refused(outcome.verdict, VerdictText(outcome), rights);
  }

  license::SecretKey course_key;
  // The course key is opened with the viewer's secret only after the licence has been judged
  // valid.
  if (!read->OpenCourseKey(viewer.secret(), course_key.span())) {
    return Refused(LicenseVerdict::kDamaged, "the licence is damaged or altered", rights);
  }
  const SealedResult unlocked =
      container::SealedKey::UnlockLicensed(header_bytes, got, course_key.span(), key);
  if (unlocked != SealedResult::kOk) {
    // kWrongPassword means the licence's course key does not fit this file, so it is reported as
    // another course; any other failure is reported as damage.
    return {unlocked == SealedResult::kWrongPassword ? LicenseVerdict::kOtherCourse
                                                     : LicenseVerdict::kDamaged,
            unlocked,
            unlocked == SealedResult::kWrongPassword
                ? "the licence's course key does not open this file"
                : container::SealedResultText(unlocked),
            rights};
  }
  if (state) {
    if (count_play) {
      state->RecordPlay(read->serial, now);
    } else {
      state->See(now);
    }
    // A count that cannot be kept is no count: a licence that has one is refused.
    if (!license::LicenseFiles::WritePrivate(state_path, state->Write(state_key.span())) &&
        read->rights.Limited()) {
      key->Clear();
      return Refused(LicenseVerdict::kStateDamaged,
                     "the licence state cannot be written to " + state_path, rights);
    }
  }
  return {LicenseVerdict::kOk, SealedResult::kOk, {}, rights};
}

}  // namespace clip::tool
