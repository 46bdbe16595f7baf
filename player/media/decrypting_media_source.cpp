#include "player/media/decrypting_media_source.h"

#include <sys/stat.h>

#include <mutex>

#include "remote/RemoteByteSource.h"

namespace clip::media {

using clip::container::BinaryFile;
using clip::container::kStatusFail;
using clip::container::kStatusInvalidArgument;
using clip::container::kStatusOk;
using clip::container::SealedResult;
using clip::container::Status;

std::optional<decrypting_media_source::file_identity> decrypting_media_source::identify(
    const std::string& path) {
  // An embedded NUL would silently shorten the path the system sees.
  if (path.empty() || path.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    return std::nullopt;
  }
  return file_identity{static_cast<std::uint64_t>(info.st_dev),
                       static_cast<std::uint64_t>(info.st_ino),
                       static_cast<std::uint64_t>(info.st_size)};
}

namespace {

std::mutex g_change_lock;
decrypting_media_source::remote_change_handler& change_handler() {
  static decrypting_media_source::remote_change_handler handler;
  return handler;
}

}  // namespace

void decrypting_media_source::on_remote_change(remote_change_handler handler) {
  const std::lock_guard guard(g_change_lock);
  change_handler() = std::move(handler);
}

decrypting_media_source::decrypting_media_source() = default;

decrypting_media_source::~decrypting_media_source() {
  close_source();
}

bool decrypting_media_source::open_remote(const std::string& path) {
  // A file that changed on the server is never read on as if it had not: this source (one
  // viewing's) stays refused, and the next viewing gets a source of its own. A source that
  // failed otherwise (the server unreachable for a while) starts afresh.
  if (remote_ && remote_->url() == path && remote_->failure() == remote::RemoteFailure::kChanged) {
    remote_error_ = remote_->error();
    return false;
  }
  if (remote_ && (remote_->url() != path || remote_->failure() != remote::RemoteFailure::kNone)) {
    reader_.Close();
    remote_.reset();
  }
  if (remote_) return false;
  reader_.Close();
  file_.Close();
  auto source = std::make_unique<remote::RemoteByteSource>();
  if (!source->Open(path)) {
    remote_error_ = source->error();
    return false;
  }
  remote_ = std::move(source);
  remote_error_.clear();
  change_told_ = false;
  return true;
}

std::string decrypting_media_source::remote_error() const {
  if (remote_ && !remote_->error().empty()) return remote_->error();
  return remote_error_;
}

std::string decrypting_media_source::remote_identity() const {
  return remote_ ? remote_->identity() : std::string();
}

bool decrypting_media_source::open_source(const std::string& name, const std::string& path,
                                          std::shared_ptr<const container::SealedKey> key) {
  if (remote::RemoteByteSource::IsRemoteAddress(path)) {
    const bool reopened = open_remote(path);
    if (!remote_ || remote_->failure() == remote::RemoteFailure::kChanged) return false;
    key_ = std::move(key);
    keyframe_index_.set_sealed_key(key_);
    const bool attached = !reopened && reader_.opened_with(key_.get());
    if (!attached && reader_.Open(*remote_, key_) != SealedResult::kOk) {
      if (remote_error_.empty()) remote_error_ = remote_->error();
      reader_.Close();
      remote_.reset();
      return false;
    }
    finished_.store(false, std::memory_order_release);
    ++ref_count_;
    file_path_ = path;
    name_ = name;
    return true;
  }
  if (remote_) {
    reader_.Close();
    remote_.reset();
  }
  // The file is identified before it is opened: should it be replaced in between, the next
  // request sees a mismatch and opens again, instead of trusting a file it never checked.
  const std::optional<file_identity> at_path = identify(path);
  if (!at_path) {
    return false;
  }
  // A released source keeps its file open, as long as the path still leads to that file in
  // its size: a file saved again (a new file renamed over the old one) or cut short in place
  // is opened afresh, so that its new bytes and length are served.
  if (file_.IsOpen() && (at_path->device != opened_.device || at_path->inode != opened_.inode ||
                         at_path->size != file_.Size())) {
    file_.Close();
  }
  bool reopened = false;
  if (!file_.IsOpen()) {
    if (file_.Open(path, false) != kStatusOk) {
      file_.Close();  // a failed open may still hold a handle
      return false;
    }
    opened_ = *at_path;
    reopened = true;
  }
  key_ = std::move(key);
  keyframe_index_.set_sealed_key(key_);
  // A sealed file still open was checked against this very key when it was attached; looking
  // again would only read the same header.
  const bool attached = !reopened && reader_.opened_with(key_.get());
  if (!attached && reader_.Open(file_, key_) != SealedResult::kOk) {
    file_.Close();
    return false;
  }
  finished_.store(false, std::memory_order_release);
  ++ref_count_;
  file_path_ = path;
  name_ = name;
  return true;
}

void decrypting_media_source::release_user() {
  if (ref_count_ > 0) {
    --ref_count_;
  }
  if (ref_count_ == 0) {
    finished_.store(true, std::memory_order_release);
  }
}

void decrypting_media_source::close_source() {
  finished_.store(false, std::memory_order_release);
  ref_count_ = 0;
  reader_.Close();
  file_.Close();
  remote_.reset();
}

std::uint64_t decrypting_media_source::media_size() const {
  return reader_.media_size();
}

std::uint64_t decrypting_media_source::available_from(std::uint64_t offset) const {
  if (!is_open()) {
    return 0;
  }
  const std::uint64_t size = media_size();
  return size > offset ? size - offset : 0;
}

Status decrypting_media_source::read_at(void* buffer, std::uint32_t length, std::uint64_t offset,
                                        std::uint32_t* count) {
  if (finished_.load(std::memory_order_acquire)) {
    return kStatusFail;
  }
  if (buffer == nullptr) {
    return kStatusInvalidArgument;
  }
  const Status status = reader_.Read(buffer, length, offset, count);
  if (status != kStatusOk && remote_ && !change_told_ &&
      remote_->failure() == remote::RemoteFailure::kChanged) {
    change_told_ = true;
    remote_change_handler handler;
    {
      const std::lock_guard guard(g_change_lock);
      handler = change_handler();
    }
    if (handler) handler(name_);
  }
  return status;
}

}  // namespace clip::media
