/*
 * Finds a licence that opens a licence-sealed file. Unlock parses the file's header, then gathers
 * licence files from the kept folder first and the file's own folder second. It judges each one
 * through LicenseGate with the viewer key and the decrypted viewer state, and Choose picks the
 * outcome to act on. Only a kOk outcome goes on to open the course key and the sealed key, record
 * the play in the state file, and copy a licence found beside the file into the kept folder. Rank
 * orders refusals so that the reported verdict speaks of the licence nearest to playing.
 */
#include "player/shell/LicensedUnlocker.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

#include "container/BinaryFile.h"
#include "container/LicensedHeader.h"
#include "container/ProtectedProbe.h"
#include "container/SealedKey.h"
#include "license/License.h"
#include "license/LicenseFiles.h"
#include "license/LicenseGate.h"
#include "license/MachineCode.h"
#include "license/ViewerKey.h"
#include "license/WipedArray.h"
#include "player/shell/BuyerMark.h"

namespace clip::shell {

namespace {

using container::SealedResult;
using license::LicenseVerdict;
namespace fs = std::filesystem;

// Largest state file read: one line per licence ever played.
constexpr std::size_t kMaxStateSize = 8 << 20;

// Lower is nearer to playing: what is told when no licence lets the file play.
int Rank(LicenseVerdict verdict) {
  // Rank 4 means a licence for another seller or course, or none at all; Choose drops these, so
  // they are never reported.
  switch (verdict) {
    case LicenseVerdict::kOk:
      return 0;
    case LicenseVerdict::kExpired:
    case LicenseVerdict::kPlaysUsedUp:
    case LicenseVerdict::kClockSetBack:
    case LicenseVerdict::kNotYetValid:
    case LicenseVerdict::kStateDamaged:
      return 1;
    case LicenseVerdict::kOtherMachine:
      return 2;
    case LicenseVerdict::kDamaged:
      return 3;
    case LicenseVerdict::kOtherSeller:
    case LicenseVerdict::kOtherCourse:
    case LicenseVerdict::kNotFound:
      break;
  }
  // Reached through the breaks above and for any value outside the listed enumerators.
  return 4;
}

// The licence files of folder, at most kMaxFilesPerFolder; none when it cannot be listed.
void ListLicenses(const fs::path& folder, std::vector<std::string>* out) {
  // An error while opening or advancing the listing ends the loop quietly; paths already taken
  // stay in out.
  std::error_code error;
  fs::directory_iterator it(folder, error);
  std::size_t taken = 0;
  // The cap counts only accepted licence files, not every entry in the folder.
  for (; !error && it != fs::directory_iterator() && taken < LicensedUnlocker::kMaxFilesPerFolder;
       it.increment(error)) {
    if (!LicensedUnlocker::IsLicenseFile(it->path().string())) continue;
    std::error_code kind;
    // Directories named *.license and entries whose kind cannot be read are skipped.
    if (!it->is_regular_file(kind)) continue;
    out->push_back(it->path().string());
    ++taken;
  }
}

// Wall-clock seconds since the epoch, used as now for judging and for recording a play.
std::int64_t Now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Only a strictly lower rank replaces best, so ties keep the earlier index, and kept licences win
// ties because they are listed first. For example, ranks {4, 2, 1, 1} give index 2.
int LicensedUnlocker::Choose(std::span<const license::ViewerState::Outcome> judged) {
  int best = -1;
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const int rank = Rank(judged[i].verdict);
    if (rank < 4 && (best < 0 || rank < Rank(judged[static_cast<std::size_t>(best)].verdict)))
      best = static_cast<int>(i);
  }
  return best;
}

// kOk and the verdicts for another seller, another course or no licence all fall through to
// notfound; kStateDamaged shares damaged with kDamaged.
const char* LicensedUnlocker::Cause(LicenseVerdict verdict) {
  switch (verdict) {
    case LicenseVerdict::kOtherMachine:
      return "othermachine";
    case LicenseVerdict::kExpired:
      return "expired";
    case LicenseVerdict::kNotYetValid:
      return "notyet";
    case LicenseVerdict::kPlaysUsedUp:
      return "playsused";
    case LicenseVerdict::kClockSetBack:
      return "clockback";
    case LicenseVerdict::kDamaged:
    case LicenseVerdict::kStateDamaged:
      return "damaged";
    case LicenseVerdict::kOk:
    case LicenseVerdict::kNotFound:
    case LicenseVerdict::kOtherSeller:
    case LicenseVerdict::kOtherCourse:
      break;
  }
  return "notfound";
}

std::string LicensedUnlocker::KeptFolder() {
  const std::string home = license::LicenseFiles::DataHome();
  // With no data home there is no kept folder; the empty result makes callers skip it.
  return home.empty() ? std::string() : home + "/clipview/licenses";
}

bool LicensedUnlocker::IsLicenseFile(const std::string& path) {
  const std::string_view extension = kExtension;
  // The path must be longer than the extension, so a path that is only ".license" is not a licence
  // file.
  return path.size() > extension.size() &&
         path.compare(path.size() - extension.size(), extension.size(), extension) == 0;
}

LicensedUnlocker::Kept LicensedUnlocker::Keep(const std::string& path) {
  const auto text = license::LicenseFiles::Read(path, license::License::kMaxSize);
  // A file that cannot be read within kMaxSize, or does not parse as a licence, is refused before
  // anything is written.
  if (!text) return Kept::NotALicense;
  const auto read = license::License::Read(*text);
  if (!read) return Kept::NotALicense;
  const std::string folder = KeptFolder();
  if (folder.empty()) return Kept::WriteFailed;
  // Named by the serial, so that the same licence given twice is kept once.
  return license::LicenseFiles::WritePrivate(folder + "/" + read->serial + kExtension, *text)
             ? Kept::Kept
             : Kept::WriteFailed;
}

std::string LicensedUnlocker::MachineCode() {
  license::ViewerKey viewer;
  if (viewer.LoadOrCreate(license::LicenseFiles::ViewerKeyPath(),
                          license::LicenseFiles::MachineIdPath()) !=
      license::ViewerKey::Result::kOk) {
    // Empty when the viewer key can neither be loaded nor made.
    return {};
  }
  return license::MachineCode::Format(viewer.public_key());
}

bool LicensedUnlocker::NeedsLicense(const std::string& path) {
  container::BinaryFile file;
  // A file that cannot be opened is treated as not needing a licence.
  return file.Open(path, false) == container::kStatusOk && NeedsLicense(file);
}

bool LicensedUnlocker::NeedsLicense(container::ByteSource& source) {
  return container::ProtectedProbe::Of(source).needs == container::KeyNeed::kLicense;
}

LicensedUnlocker::Result LicensedUnlocker::Unlock(const std::string& path, bool count_play) {
  container::BinaryFile file;
  if (file.Open(path, false) != container::kStatusOk) {
    Result result;
    result.problem = SealedResult::kIoFailed;
    return result;
  }
  // A bare name lies in the working folder.
  const fs::path folder = fs::path(path).parent_path();
  return Unlock(file, folder.empty() ? std::string(".") : folder.string(), count_play);
}

LicensedUnlocker::Result LicensedUnlocker::Unlock(container::ByteSource& file,
                                                  const std::string& folder, bool count_play) {
  Result result;
  // Up to kMaxSize bytes are read from offset 0; got may be smaller for a short file, and only got
  // bytes are handed to Parse.
  std::uint8_t header_bytes[container::LicensedHeader::kMaxSize] = {};
  std::uint32_t got = 0;
  if (file.ReadBytes(header_bytes, sizeof header_bytes, &got, 0) != container::kStatusOk) {
    result.problem = SealedResult::kIoFailed;
    return result;
  }
  container::LicensedHeader header;
  // On a parse failure the result returns with verdict still kNotFound, and problem says why.
  result.problem = container::LicensedHeader::Parse(header_bytes, got, &header);
  if (result.problem != SealedResult::kOk) return result;

  std::vector<std::string> paths;
  const std::string kept = KeptFolder();
  // Kept licences come first, so kept_count marks where the folder's licences begin in paths.
  if (!kept.empty()) ListLicenses(kept, &paths);
  const std::size_t kept_count = paths.size();
  if (!folder.empty()) ListLicenses(folder, &paths);
  // With no candidate files the verdict stays kNotFound.
  if (paths.empty()) return result;

  license::ViewerKey viewer;
  if (viewer.LoadOrCreate(license::LicenseFiles::ViewerKeyPath(),
                          license::LicenseFiles::MachineIdPath()) !=
      license::ViewerKey::Result::kOk) {
    // A key that does not open here (copied from another machine) opens no licence here.
    result.verdict = LicenseVerdict::kOtherMachine;
    return result;
  }
  license::SecretKey state_key;
  std::optional<license::ViewerState> state;
  const std::string state_path = license::LicenseFiles::ViewerStatePath();
  // Without a state key, state stays empty and Judge gets nullptr. When no state text can be read,
  // judging starts from a fresh ViewerState.
  if (viewer.StateKey(state_key.span())) {
    const auto state_text = license::LicenseFiles::Read(state_path, kMaxStateSize);
    state = state_text ? license::ViewerState::Read(*state_text, state_key.span())
                       : std::optional<license::ViewerState>(license::ViewerState());
  }

  const std::int64_t now = Now();
  std::vector<std::optional<license::License>> licenses;
  std::vector<license::ViewerState::Outcome> judged;
  // licenses and judged are filled in step, so the index Choose returns picks both the verdict and
  // its parsed licence.
  for (const std::string& candidate : paths) {
    const auto text = license::LicenseFiles::Read(candidate, license::License::kMaxSize);
    auto read = text ? license::License::Read(*text) : std::nullopt;
    if (read) {
      judged.push_back(license::LicenseGate::Judge(
          *read, header.course, std::span<const std::uint8_t, 32>(header.seller_key),
          viewer.public_key(), state ? &*state : nullptr, now));
    } else {
      // A file that does not read as a licence counts as kDamaged (rank 3) with no end time, so it
      // is reported only when nothing ranks better.
      judged.push_back({LicenseVerdict::kDamaged, 0});
    }
    licenses.push_back(std::move(read));
  }
  const int choice = Choose(judged);
  // When every outcome has rank 4, no licence is for this course and the verdict stays kNotFound.
  if (choice < 0) return result;
  const auto chosen = static_cast<std::size_t>(choice);
  result.verdict = judged[chosen].verdict;
  result.when = judged[chosen].ended_at;
  // A file that does not read as a licence has no rights to tell of.
  if (!licenses[chosen]) return result;
  const license::License& license = *licenses[chosen];
  // For kNotYetValid, when becomes the licence's start rather than the judged ended_at; a licence
  // with no not_before gives 0.
  if (result.verdict == LicenseVerdict::kNotYetValid) {
    result.when = license.rights.not_before.value_or(0);
  }
  if (result.verdict != LicenseVerdict::kOk) return result;

  license::SecretKey course_key;
  auto key = std::make_shared<container::SealedKey>();
  // The viewer's secret opens the course key, which in turn opens the file's sealed key from the
  // same header bytes; if either step fails, the licence is reported as damaged.
  if (!license.OpenCourseKey(viewer.secret(), course_key.span()) ||
      container::SealedKey::UnlockLicensed(header_bytes, got, course_key.span(), key.get()) !=
          SealedResult::kOk) {
    result.verdict = LicenseVerdict::kDamaged;
    return result;
  }
  // Without a state, no play is recorded and a limited licence is not refused for it.
  if (state) {
    // count_play adds a play under this serial; otherwise See only notes the current time in the
    // state.
    if (count_play) {
      state->RecordPlay(license.serial, now);
    } else {
      state->See(now);
    }
    // A count that cannot be kept is no count: a licence that has one is refused.
    if (!license::LicenseFiles::WritePrivate(state_path, state->Write(state_key.span())) &&
        license.rights.Limited()) {
      result.verdict = LicenseVerdict::kStateDamaged;
      return result;
    }
  }
  // A copy that cannot be written costs nothing now: the licence still lies beside the file.
  if (chosen >= kept_count) Keep(paths[chosen]);
  result.key = std::move(key);
  // The chosen licence's buyer is passed on for the page to mark playback with.
  result.mark = BuyerMark::Json(license);
  return result;
}

}  // namespace clip::shell
