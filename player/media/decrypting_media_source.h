#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "container/BinaryFile.h"
#include "container/ProtectedReader.h"
#include "container/SealedResult.h"
#include "container/Status.h"
#include "player/media/keyframe_index_builder.h"

namespace clip::remote {
class RemoteByteSource;
}

namespace clip::media {

// Random access to the plain media bytes of one file, on disk or at an http(s) address
// (fetched in ranges, nothing written to disk), through the container's reader: a protected
// file is decoded on the fly, any other file is handed out unchanged.
// Sources are created,
// counted and destroyed by the media_registry; open_source and the user count are
// only touched under the registry's lock. read_at, media_size and available_from
// run without a lock on one thread at a time (they share one file position).
class decrypting_media_source {
 public:
  // Room for decoded head media bytes; a head that decodes to more is refused.
  static constexpr std::uint32_t kHeadCacheSize = container::ProtectedReader::kHeadCacheSize;
  // Bytes read from the start of the file to find and decode the head.
  static constexpr std::uint32_t kHeadBlockSize = container::ProtectedReader::kHeadBlockSize;

  // Told the media name of a source whose remote file changed on the server while it was
  // read, once per source, on the thread that read it.
  using remote_change_handler = std::function<void(const std::string& name)>;
  // Sets the handler every source tells (none: an empty one), for the window to say so.
  static void on_remote_change(remote_change_handler handler);

  decrypting_media_source();
  decrypting_media_source(const decrypting_media_source&) = delete;
  decrypting_media_source& operator=(const decrypting_media_source&) = delete;
  // Closes the file; the reader wipes what it decoded.
  ~decrypting_media_source();

  // Opens path (or keeps the file already open while path still leads to it, unchanged in
  // size), decodes its head and counts one more user; false leaves the counters unchanged
  // and the file closed if its head failed. A password-sealed file opens only with the key
  // its header was unlocked with.
  bool open_source(const std::string& name, const std::string& path,
                   std::shared_ptr<const container::SealedKey> key = nullptr);
  // Gives one user back: the count never drops below 0, and at 0 the source is finished.
  void release_user();
  // Ends the source for good: counters cleared and the file closed.
  void close_source();

  // Size of the plain media, taken from the file size recorded at opening.
  std::uint64_t media_size() const;
  // Media bytes from offset to the end; 0 when the file is closed.
  std::uint64_t available_from(std::uint64_t offset) const;
  // Reads up to length media bytes at offset into buffer; count (optional) receives the
  // bytes really delivered, which may be fewer when the file shrank. 0 on success (a plain
  // file read at its end delivers 0 bytes); kStatusFail once finished, when positioning
  // fails, or when a protected file delivers nothing; otherwise the file's read status.
  container::Status read_at(void* buffer, std::uint32_t length, std::uint64_t offset,
                            std::uint32_t* count);

  // Media name of the last successful open_source.
  std::string name() const { return name_; }
  // File path of the last successful open_source (its extension picks the content type).
  std::string file_path() const { return file_path_; }
  // Users not yet released.
  std::int32_t ref_count() const { return ref_count_; }
  // True after the last user released the source; reads fail until it is opened again.
  bool is_finished() const { return finished_.load(std::memory_order_acquire); }
  // True while the file is open.
  bool is_open() const { return file_.IsOpen() || remote_ != nullptr; }
  // True while the file is read from an http(s) address.
  bool is_remote() const { return remote_ != nullptr; }
  // For an http(s) address: why it could not be opened or read further (远程文件无法访问
  // with the status, a file changed on the server, ...); empty while all is well.
  std::string remote_error() const;
  // For an http(s) address: which file the server gave when it was opened (empty for a
  // file on disk); two sources read the same file only when theirs are equal.
  std::string remote_identity() const;
  // True when the file is a protected file (its head decoded), false for plain media.
  bool is_protected() const { return reader_.decodes(); }
  // True when the file is password-sealed.
  bool is_sealed() const { return reader_.probe().kind == container::ProtectedKind::kSealed; }
  // Why a password-sealed file last failed to open or read (kOk otherwise).
  container::SealedResult sealed_result() const { return reader_.sealed_result(); }
  // Media offset of the chunk of a password-sealed file that last failed to authenticate.
  std::uint64_t damaged_offset() const { return reader_.damaged_offset(); }
  // True once a read of this file has met a chunk of a password-sealed file that fails to
  // authenticate; kept while the source stays open on the same file.
  bool damage_found() const { return reader_.damage_found(); }
  // Number of decoded head media bytes kept in memory.
  std::uint32_t head_length() const { return reader_.head_length(); }
  // The FLV keyframe index of this source's file, built once on a thread of its own; used on
  // the server's I/O thread only.
  keyframe_index_builder& keyframe_index() { return keyframe_index_; }

 private:
  // Which file a path led to, and its size, when it was looked at.
  struct file_identity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
  };
  static std::optional<file_identity> identify(const std::string& path);
  // Opens path as a remote file, or keeps the one open at that address while it reads
  // well; false when it cannot be had. A file that changed on the server stays refused for
  // this source: opening it again would splice the new file onto what was streamed of the old.
  bool open_remote(const std::string& path);

  std::string name_;
  std::string file_path_;
  // Atomic because read_at tests it without the registry's lock.
  std::atomic<bool> finished_{false};
  std::int32_t ref_count_ = 0;
  container::BinaryFile file_;
  // The file at an http(s) address, in place of file_.
  std::unique_ptr<remote::RemoteByteSource> remote_;
  std::string remote_error_;
  // True once this source has told that its remote file changed.
  bool change_told_ = false;
  // What the path led to when file_ was opened.
  file_identity opened_;
  // Reads file_'s media; opened again on every head that is looked at.
  container::ProtectedReader reader_;
  // The key given with the last open_source.
  std::shared_ptr<const container::SealedKey> key_;
  // Last, so that a running scan is stopped before anything else of the source goes.
  keyframe_index_builder keyframe_index_;
};

}  // namespace clip::media
