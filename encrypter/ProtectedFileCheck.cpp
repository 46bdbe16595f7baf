/*
 * Lets the container probe judge whether the file at path is protected. A path that fails to open,
 * or is not a regular file, reads as unprotected.
 */
#include "encrypter/ProtectedFileCheck.h"

#include <cstdint>

#include "container/BinaryFile.h"
#include "container/ProtectedProbe.h"

namespace clip::encrypt {

bool IsProtectedFile(const std::string& path) {
  container::BinaryFile file;
  if (file.Open(path, false) != container::kStatusOk || !file.IsRegularFile()) return false;
  return container::ProtectedProbe::Of(file).is_known_protected();
}

}  // namespace clip::encrypt
