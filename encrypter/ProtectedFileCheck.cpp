#include "encrypter/ProtectedFileCheck.h"

#include <cstdint>

#include "container/BinaryFile.h"
#include "container/ContainerCodec.h"
#include "container/SealedHeader.h"

namespace clip::encrypt {

bool IsProtectedFile(const std::string& path) {
  container::BinaryFile file;
  if (file.Open(path, false) != container::kStatusOk || !file.IsRegularFile()) return false;
  std::uint8_t header[24] = {};
  std::uint32_t got = 0;
  if (file.ReadAt(header, sizeof header, &got, 0) != container::kStatusOk) return false;
  return container::ContainerCodec::IsContainerHeader(header, got) ||
         container::SealedHeader::IsSealed(header, got);
}

}  // namespace clip::encrypt
