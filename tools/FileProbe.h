#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mediaformat/MediaKind.h"

namespace clip::container {
class SealedKey;
}

namespace clip::tool {

using mediaformat::MediaKind;
using mediaformat::MediaKindName;
using mediaformat::SniffMediaKind;

// What one file on disk is: plain media, or a protected file with its container numbers. The
// first 512 bytes are read, as the player does, and for FLV media the tag headers that the
// player's keyframe index is built from; nothing is written.
struct FileProbe {
  // Bytes read from the start of the file, enough for the header and any head block.
  static constexpr std::uint32_t kProbeBytes = 512;

  // The path as given.
  std::string path;
  // Why the file could not be read; empty when it was examined.
  std::string error;
  // Size of the file on disk.
  std::uint64_t file_size = 0;
  // True when the file starts with the container signature and a version number.
  bool is_protected = false;
  // True for a protected file of a container version other than 1: its head cannot be
  // read, so it can be neither decoded nor played.
  bool unknown_version = false;
  // Container version from the header (protected files only).
  std::uint32_t version = 0;
  // Head block length as the header states it; empty when the file ends inside the header.
  std::optional<std::uint64_t> head_length;
  // True when the head block decrypts (protected files only).
  bool head_decrypts = false;
  // Media bytes carried in the decrypted head.
  std::uint32_t head_media_bytes = 0;
  // Size of the plain media; empty when it cannot be known (a head that does not decrypt).
  std::optional<std::uint64_t> media_size;
  // File offset of the first body byte; known once the head decrypts.
  std::optional<std::int64_t> body_start;
  // File offset minus media offset of every body byte; known once the head decrypts.
  std::optional<std::int64_t> offset_delta;
  // The media format guessed from the first media bytes.
  MediaKind media = MediaKind::kUnknown;
  // FLV media only: true when its metadata carries a keyframe index of its own.
  std::optional<bool> own_keyframe_index;
  // FLV media only: the keyframes the player's tag scan finds; empty when the FLV header
  // itself is unusable.
  std::optional<std::size_t> keyframes;
  // True for a password-sealed file (container version 2): its media needs the password.
  bool is_sealed = false;
  // Files sealed for licensed playback (container version 3, is_sealed too): the course
  // their header names and the seller's ID.
  std::optional<std::string> course;
  std::optional<std::string> seller_id;
  // With a licence: its rights in words, and why it does not open the file (empty: it does).
  std::optional<std::string> license_rights;
  std::optional<std::string> license_refusal;
  // Password-sealed files: the chunk size and log2 of the password's work factor.
  std::optional<std::uint32_t> chunk_size;
  std::optional<std::uint32_t> work_factor_log2;
  // Oddities worth telling: a cut-short file, a head that does not decrypt, and so on.
  std::vector<std::string> notes;

  // Examines the file at path; a file that cannot be read comes back with error set. key
  // opens a password-sealed file's media; without it only its header is examined.
  static FileProbe Examine(const std::string& path,
                           std::shared_ptr<const container::SealedKey> key = nullptr);
};

}  // namespace clip::tool
