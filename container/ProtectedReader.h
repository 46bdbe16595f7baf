#pragma once
#include <cstdint>
#include <memory>
#include <optional>

#include "container/ContainerCodec.h"
#include "container/KeySource.h"
#include "container/ProtectedProbe.h"
#include "container/SealedReader.h"
#include "container/SealedResult.h"
#include "container/Status.h"

namespace clip::container {

class ByteSource;

// Random access to the plain media of any file: plain media as it is, version 1 decoded
// with its head's key, a password-sealed file through authenticated chunks. What varies is
// where the bytes come from (a ByteSource) and what opens them (a KeySource); every reader
// of media goes through here. One reader serves one thread at a time; the source must
// outlive it.
class ProtectedReader {
 public:
  // Room for decoded head media bytes; a head that decodes to more is refused.
  static constexpr std::uint32_t kHeadCacheSize = 128;
  // Bytes read from the start of the file to find and decode the head.
  static constexpr std::uint32_t kHeadBlockSize = 256;

  ProtectedReader();
  ProtectedReader(const ProtectedReader&) = delete;
  ProtectedReader& operator=(const ProtectedReader&) = delete;
  // Wipes the codec and the decrypted bytes kept.
  ~ProtectedReader();

  // Probes source and makes the reader ready for its media: kOk, or why not (a version 1
  // head that does not decrypt: kHeaderDamaged; a sealed file without its key: kNoPassword;
  // a read that fails: kIoFailed). A file of a version this code does not read is handed out
  // as it is; callers that must refuse it look at probe().
  SealedResult Open(ByteSource& source, KeySource keys);
  // Forgets the source; reads fail until the next Open.
  void Close();
  // Reads up to length media bytes at offset into buffer; count (optional) receives the
  // bytes delivered. 0 on success (plain media read at its end delivers 0 bytes);
  // kStatusFail when a protected file delivers nothing or positioning fails;
  // kStatusDataDamaged when a sealed chunk fails (the chunks before it in the range are
  // delivered and counted); otherwise the source's read status.
  Status Read(void* buffer, std::uint32_t length, std::uint64_t offset, std::uint32_t* count);

  // True after a successful Open.
  bool is_open() const { return source_ != nullptr; }
  // What the last Open found at the start of the file.
  const ProtectedProbe& probe() const { return probe_; }
  // True when the media is decoded rather than handed out as it is.
  bool decodes() const { return probe_.is_chunked() || codec_->header_valid(); }
  // True while open on a sealed file with exactly this key.
  bool opened_with(const SealedKey* key) const {
    return is_open() && probe_.is_chunked() && key_.get() == key;
  }
  // Size of the plain media; 0 when a sealed file is not open.
  std::uint64_t media_size() const;
  // Why a sealed file last failed to open or read (kOk otherwise).
  SealedResult sealed_result() const { return sealed_result_; }
  // Media offset of the sealed chunk that last failed, or that the file ends in.
  std::uint64_t damaged_offset() const;
  // True once a read met a sealed chunk that fails, until the next Open on another file.
  bool damage_found() const { return damage_found_; }
  // Number of decoded head media bytes kept (version 1).
  std::uint32_t head_length() const { return head_length_; }

 private:
  SealedResult OpenVersion1(std::uint8_t* block, std::uint32_t got);
  Status ReadVersion1(std::uint8_t* buffer, std::uint32_t length, std::uint64_t offset,
                      std::uint32_t* count);
  Status ReadSealed(void* buffer, std::uint32_t length, std::uint64_t offset, std::uint32_t* count);

  ByteSource* source_ = nullptr;
  ProtectedProbe probe_;
  // Always engaged; replaced on every head decode, because a codec's keystream is keyed
  // once and must never outlive the key of the head it was decoded from.
  std::optional<ContainerCodec> codec_;
  std::uint32_t head_length_ = 0;
  std::unique_ptr<std::uint8_t[]> head_cache_;
  // Made for the first sealed file; it keeps a decrypted chunk.
  std::unique_ptr<SealedReader> sealed_;
  // Held for as long as the reader reads with it, so that it is the one opened_with checks.
  std::shared_ptr<const SealedKey> key_;
  SealedResult sealed_result_ = SealedResult::kOk;
  bool damage_found_ = false;
};

}  // namespace clip::container
