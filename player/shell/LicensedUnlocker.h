#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "container/SealedResult.h"
#include "license/LicenseVerdict.h"
#include "license/ViewerState.h"

namespace clip::container {
class ByteSource;
class SealedKey;
}  // namespace clip::container

namespace clip::shell {

// Gets the key of a file sealed for licensed playback, with no question asked: the licences
// kept in the player's data folder and those left in the file's own folder are read, each is
// judged against the course and seller the file's header names, this machine's viewer key
// (made on first need) and the viewer's state, and the first that lets the file play opens
// it. When none does, the verdict says why in the terms of the licence most nearly right.
class LicensedUnlocker {
 public:
  // What came of an unlock.
  struct Result {
    // kOk with a key; otherwise why no licence lets the file play.
    license::LicenseVerdict verdict = license::LicenseVerdict::kNotFound;
    // For kExpired: when the licence ended; for kNotYetValid: when it begins.
    std::int64_t when = 0;
    // The file's own header does not read (kOk when it does): the file, not a licence, is bad.
    container::SealedResult problem = container::SealedResult::kOk;
    std::shared_ptr<const container::SealedKey> key;
    // For kOk: the page's setMark argument naming the buyer of the licence that plays.
    std::string mark;
  };
  // How keeping a licence file given by the viewer ended.
  enum class Kept { Kept, NotALicense, WriteFailed };

  // Licence files are named *.license.
  static constexpr const char* kExtension = ".license";
  // Licence files read from one folder at most: a course folder is the viewer's, not ours.
  static constexpr std::size_t kMaxFilesPerFolder = 1000;

  // True when the local file at path is sealed for licensed playback (the container's probe).
  static bool NeedsLicense(const std::string& path);
  // The same for a file read from source (on this machine or at an address).
  static bool NeedsLicense(container::ByteSource& source);
  // Unlocks the licensed file at path. A play is counted when count_play (an opening of the
  // lesson), which the viewer's state keeps. A licence that plays from the file's folder is
  // kept in KeptFolder() too, so that the lessons play wherever the course is moved.
  static Result Unlock(const std::string& path, bool count_play);
  // Unlocks the licensed file read from file, with the kept licences and those in folder (none
  // when folder is empty: a file at an address has no folder here to look in).
  static Result Unlock(container::ByteSource& file, const std::string& folder, bool count_play);

  // Of the outcomes of judging each licence found, the index of the one to act on: a licence
  // that plays, else the refusal that says most about a licence for this course (its rights,
  // then another machine, then a damaged file); none (-1) when no licence is for the course.
  static int Choose(std::span<const license::ViewerState::Outcome> judged);
  // The page's words for a verdict: notfound, othermachine, expired, notyet, playsused,
  // clockback, damaged.
  static const char* Cause(license::LicenseVerdict verdict);

  // The folder the viewer's licences are kept in: <data home>/clipview/licenses.
  static std::string KeptFolder();
  // True for a path named as a licence file.
  static bool IsLicenseFile(const std::string& path);
  // Keeps a copy of the licence file at path in KeptFolder() when it reads as a signed licence.
  static Kept Keep(const std::string& path);

  // This machine's 机器码, the viewer's key made when there is none; empty when no key can be
  // had (no machine ID, or a key file that does not open here).
  static std::string MachineCode();
};

}  // namespace clip::shell
