#pragma once
#include <string>

#include "container/SealedResult.h"
#include "license/LicenseVerdict.h"

namespace clip::container {
class ByteSource;
class SealedKey;
}  // namespace clip::container

namespace clip::tool {

// Opens a file sealed for licensed playback with a licence on this machine: the licence is
// read and its signature checked, then judged against the course and seller the file's header
// names, this machine's viewer key and the viewer's state (the clock, first play, plays), and
// only then is the course key it carries opened and the file's key unlocked with it.
class LicenseKey {
 public:
  // What came of it.
  struct Outcome {
    license::LicenseVerdict verdict = license::LicenseVerdict::kNotFound;
    // kOk once the file's key is unlocked.
    container::SealedResult result = container::SealedResult::kNoLicense;
    // Why not, in a sentence (empty on success).
    std::string message;
    // The licence's rights in words, once it has been read.
    std::string rights;
  };

  // Unlocks the licensed file read from file (on this machine or at an address) into key with
  // the licence at license_path. A play is counted when count_play (an opening of the lesson);
  // otherwise only the clock is noted.
  static Outcome Unlock(const std::string& license_path, container::ByteSource& file,
                        container::SealedKey* key, bool count_play);
};

}  // namespace clip::tool
