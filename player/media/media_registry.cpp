#include "player/media/media_registry.h"

#include <iterator>
#include <string_view>
#include <utility>

namespace clip::media {

media_registry* g_mediaRegistry = nullptr;

namespace {

// Media requests arrive as "\player\<name>" (slashes already turned into backslashes).
constexpr std::string_view kMediaFolder = "\\player\\";

// Every occurrence removed in one left-to-right pass; pieces that meet after a removal
// are not searched again.
std::string remove_media_folder(const std::string& request_path) {
  std::string key;
  key.reserve(request_path.size());
  std::size_t from = 0;
  for (std::size_t hit = request_path.find(kMediaFolder); hit != std::string::npos;
       hit = request_path.find(kMediaFolder, from)) {
    key.append(request_path, from, hit - from);
    from = hit + kMediaFolder.size();
  }
  key.append(request_path, from, std::string::npos);
  return key;
}

}  // namespace

media_registry::~media_registry() {
  close_all_sources();
}

void media_registry::set_current_media(const std::string& name, const std::string& path,
                                       std::shared_ptr<const container::SealedKey> key) {
  const std::lock_guard guard(lock_);
  current_media_name_ = name;
  current_media_path_ = path;
  current_media_key_ = std::move(key);
  current_subtitles_.clear();
  current_subtitle_list_.reset();
  for (auto entry = sources_.begin(); entry != sources_.end();) {
    entry = is_idle_and_unreachable(*entry) ? sources_.erase(entry) : std::next(entry);
  }
}

void media_registry::set_current_subtitles(const std::string& name,
                                           std::vector<std::shared_ptr<const std::string>> texts,
                                           std::string list) {
  auto described = list.empty() ? nullptr : std::make_shared<const std::string>(std::move(list));
  const std::lock_guard guard(lock_);
  if (name.empty() || name != current_media_name_) return;
  current_subtitles_ = std::move(texts);
  current_subtitle_list_ = std::move(described);
}

std::shared_ptr<const std::string> media_registry::subtitles(const std::string& name,
                                                             std::size_t index) {
  const std::lock_guard guard(lock_);
  if (name.empty() || name != current_media_name_ || index >= current_subtitles_.size()) {
    return nullptr;
  }
  return current_subtitles_[index];
}

std::shared_ptr<const std::string> media_registry::subtitle_list(const std::string& name) {
  const std::lock_guard guard(lock_);
  if (name.empty() || name != current_media_name_) return nullptr;
  return current_subtitle_list_;
}

bool media_registry::is_idle_and_unreachable(const source_map::value_type& entry) const {
  // Only the current name can be acquired again, so a source that nobody holds under any
  // other name would keep its file open, and a descriptor taken, for nothing.
  return entry.second->ref_count() == 0 && entry.first != current_media_name_;
}

decrypting_media_source* media_registry::acquire(const std::string& request_path) {
  const std::string key = remove_media_folder(request_path);
  std::string path;
  std::shared_ptr<const container::SealedKey> sealed_key;
  {
    const std::lock_guard guard(lock_);
    if (key.empty() || key != current_media_name_) {
      return nullptr;
    }
    if (const auto found = sources_.find(key); found != sources_.end()) {
      decrypting_media_source* source = found->second.get();
      return source->open_source(key, current_media_path_, current_media_key_) ? source : nullptr;
    }
    path = current_media_path_;
    sealed_key = current_media_key_;
  }

  // A new source is visible to no one yet, so its file is opened and read without the lock.
  auto fresh = std::make_unique<decrypting_media_source>();
  if (!fresh->open_source(key, path, sealed_key)) {
    return nullptr;
  }
  const std::lock_guard guard(lock_);
  const auto [entry, inserted] = sources_.try_emplace(key, std::move(fresh));
  if (inserted) {
    return entry->second.get();
  }
  // Another caller stored a source for this name meanwhile. One name keeps one source,
  // and the stored one may already be in use, so share it and drop ours.
  decrypting_media_source* shared = entry->second.get();
  return shared->open_source(key, path, std::move(sealed_key)) ? shared : nullptr;
}

void media_registry::release(decrypting_media_source* source) {
  if (source == nullptr) {
    return;
  }
  const std::lock_guard guard(lock_);
  for (auto entry = sources_.begin(); entry != sources_.end();) {
    if (entry->second.get() == source) {
      entry->second->release_user();
      if (is_idle_and_unreachable(*entry)) {
        entry = sources_.erase(entry);
        continue;
      }
    }
    ++entry;
  }
}

void media_registry::close_all_sources() {
  const std::lock_guard guard(lock_);
  for (auto& [name, kept] : sources_) {
    kept->close_source();
  }
  sources_.clear();
}

std::size_t media_registry::source_count() {
  const std::lock_guard guard(lock_);
  return sources_.size();
}

}  // namespace clip::media
