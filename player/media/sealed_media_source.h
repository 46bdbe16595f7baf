#pragma once
#include <cstdint>
#include <memory>

#include "container/SealedReader.h"
#include "container/SealedResult.h"
#include "container/Status.h"

namespace clip::container {
class BinaryFile;
class SealedKey;
}  // namespace clip::container

namespace clip::media {

// The media of a password-sealed file for the server: only bytes whose chunk authenticated
// are handed out, and a chunk that fails ends every read from there with
// container::kStatusDataDamaged. Opening needs the key its header was unlocked with (scrypt
// ran once, when the password was given); a file with another header is refused.
class sealed_media_source {
 public:
  sealed_media_source() = default;
  sealed_media_source(const sealed_media_source&) = delete;
  sealed_media_source& operator=(const sealed_media_source&) = delete;

  // Attaches to file with key (null: no key was given); kOk when ready to read.
  container::SealedResult open(container::BinaryFile& file,
                               std::shared_ptr<const container::SealedKey> key);
  // True after a successful open.
  bool is_open() const { return reader_.is_open(); }
  // True when file's header is the one this source is open on.
  bool opened_with(const container::SealedKey* key) const { return is_open() && key_.get() == key; }
  // Plain media size from the header.
  std::uint64_t media_size() const { return reader_.media_size(); }
  // Reads up to length media bytes at offset: 0 with count set, kStatusFail when nothing is
  // left to deliver, kStatusDataDamaged when a chunk fails (the chunks before it in the range
  // are delivered and counted), another status when the file cannot be read.
  container::Status read_at(void* buffer, std::uint32_t length, std::uint64_t offset,
                            std::uint32_t* count);
  // Why the last open or read failed.
  container::SealedResult last_result() const { return last_; }
  // Media offset of the chunk that last failed.
  std::uint64_t damaged_offset() const;
  // True once a read has met a chunk that fails, until the source is opened on another header.
  bool damage_found() const { return damage_found_; }

 private:
  container::SealedReader reader_;
  // Held for as long as the source reads with it, so that it is the one checked by opened_with.
  std::shared_ptr<const container::SealedKey> key_;
  container::SealedResult last_ = container::SealedResult::kOk;
  bool damage_found_ = false;
};

}  // namespace clip::media
