/*
 * Decides a file's kind and the key it needs from the container signature and the 4-byte version
 * after it, either from bytes already in hand or by reading the first 24 bytes of a ByteSource.
 */
#include "container/ProtectedProbe.h"

#include <cstring>

#include "container/ByteSource.h"
#include "container/ContainerHeader.h"
#include "container/LicensedHeader.h"
#include "container/LittleEndian.h"
#include "container/SealedHeader.h"

namespace clip::container {

ProtectedProbe ProtectedProbe::Of(const std::uint8_t* bytes, std::size_t count) {
  ProtectedProbe probe;
  // Too few bytes, or no signature, leaves the default: plain, version 0, needing nothing.
  if (bytes == nullptr || count < kBytesNeeded ||
      std::memcmp(bytes, ContainerHeader::kSignature, ContainerHeader::kSignatureSize) != 0) {
    return probe;
  }
  probe.version =
      static_cast<std::uint32_t>(LittleEndian::Read(bytes + ContainerHeader::kSignatureSize, 4));
  if (probe.version == ContainerHeader::kVersion) {
    probe.kind = ProtectedKind::kVersion1;
  } else if (probe.version == SealedHeader::kVersion) {
    probe.kind = ProtectedKind::kSealed;
    probe.needs = KeyNeed::kPassword;
  } else if (probe.version == LicensedHeader::kVersion) {
    probe.kind = ProtectedKind::kLicensed;
    probe.needs = KeyNeed::kLicense;
  } else {
    // An unknown version keeps needs at kNothing, since no key opens it.
    probe.kind = ProtectedKind::kUnknownVersion;
  }
  return probe;
}

ProtectedProbe ProtectedProbe::Of(ByteSource& source) {
  std::uint8_t bytes[kBytesNeeded] = {};
  std::uint32_t got = 0;
  // A failed read yields the default probe; a short read passes its real count, which then probes
  // as plain.
  if (source.ReadBytes(bytes, sizeof bytes, &got, 0) != kStatusOk) return {};
  return Of(bytes, got);
}

}  // namespace clip::container
