#pragma once
#include <cstddef>
#include <cstdint>

namespace clip::container {

class ByteSource;

// Which kind of file the first bytes show.
enum class ProtectedKind : std::uint8_t {
  // No container signature: media as it is.
  kPlain,
  // Container version 1: its head carries its own key.
  kVersion1,
  // Container version 2, sealed with a password.
  kSealed,
  // Container version 3, sealed under a course key that licences carry.
  kLicensed,
  // The signature with a version this code does not read.
  kUnknownVersion,
};

// What opening a file's media takes.
enum class KeyNeed : std::uint8_t {
  // Plain media, version 1, and files of a version no key opens.
  kNothing,
  // The key a password unlocks from the file's header.
  kPassword,
  // The course key a licence for the course the header names carries.
  kLicense,
};

// The one place the kind of a file is decided: from its signature and version alone, before
// any key is looked for. Nothing else of the header is judged here; the readers do that.
struct ProtectedProbe {
  // Bytes that hold the signature and the version.
  static constexpr std::size_t kBytesNeeded = 24;

  ProtectedKind kind = ProtectedKind::kPlain;
  // Version from the header; 0 for plain media.
  std::uint32_t version = 0;
  // What the media needs to be read.
  KeyNeed needs = KeyNeed::kNothing;

  // True for every file with the container signature, of whatever version.
  bool is_protected() const { return kind != ProtectedKind::kPlain; }
  // True for a protected file of a version this code reads (and so would never seal again).
  bool is_known_protected() const {
    return kind == ProtectedKind::kVersion1 || kind == ProtectedKind::kSealed ||
           kind == ProtectedKind::kLicensed;
  }
  // True for the kinds read through authenticated chunks (password-sealed and licensed).
  bool is_chunked() const {
    return kind == ProtectedKind::kSealed || kind == ProtectedKind::kLicensed;
  }

  // Judges the first count bytes of a file (fewer than kBytesNeeded: plain).
  static ProtectedProbe Of(const std::uint8_t* bytes, std::size_t count);
  // Judges the first bytes of source; a source that cannot be read probes as plain.
  static ProtectedProbe Of(ByteSource& source);
};

}  // namespace clip::container
