#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "player/media/decrypting_media_source.h"

namespace clip::media {

// Where the player window and the HTTP server meet over media. The window names the
// current media; media requests acquire a shared, counted source for that name only,
// and connections release it when they stop. The registry owns every source; it keeps the
// current media's source open between requests and drops any other as soon as nobody holds
// it. One lock guards the names, the map and every source's counters.
class media_registry {
 public:
  media_registry() = default;
  media_registry(const media_registry&) = delete;
  media_registry& operator=(const media_registry&) = delete;
  // Closes and destroys every source.
  ~media_registry();

  // Makes name the only media that requests may open, backed by the file at path; sources
  // of other names that nobody holds are closed and dropped. key opens the file when it is
  // password-sealed (unlocked once, when the password was given).
  void set_current_media(const std::string& name, const std::string& path,
                         std::shared_ptr<const container::SealedKey> key = nullptr);
  // Makes texts (WebVTT) the subtitles of the current media while name is still the current
  // name, with list, the page's description of them ({"tracks": [name, ...]} in the same
  // order; empty when the page is told by other means); the next set_current_media drops them.
  void set_current_subtitles(const std::string& name,
                             std::vector<std::shared_ptr<const std::string>> texts,
                             std::string list = {});
  // Subtitle text index of the media called name, or null when name is not the current
  // media or it has no such subtitles.
  std::shared_ptr<const std::string> subtitles(const std::string& name, std::size_t index);
  // The description given with the subtitles of the media called name, or null when name is
  // not the current media or none was given.
  std::shared_ptr<const std::string> subtitle_list(const std::string& name);
  // Source for a request path such as "\player\<name>", opened and counted, or null
  // when the path does not name the current media or its file cannot be read.
  decrypting_media_source* acquire(const std::string& request_path);
  // Gives back one reference taken by acquire; null or unknown sources are ignored. The last
  // reference to a source of a name that is no longer current closes and drops it.
  void release(decrypting_media_source* source);
  // Closes and destroys every source (after the server has stopped); the current
  // name and path stay.
  void close_all_sources();
  // Number of sources kept: the current media's, and those of other names still held.
  std::size_t source_count();

 private:
  using source_map = std::map<std::string, std::unique_ptr<decrypting_media_source>>;

  // True for a source nobody holds under a name other than the current one; lock held.
  bool is_idle_and_unreachable(const source_map::value_type& entry) const;

  std::mutex lock_;
  std::string current_media_name_;
  std::string current_media_path_;
  std::shared_ptr<const container::SealedKey> current_media_key_;
  source_map sources_;
  std::vector<std::shared_ptr<const std::string>> current_subtitles_;
  std::shared_ptr<const std::string> current_subtitle_list_;
};

// The player window's registry, set before the server starts and never cleared; the
// HTTP side reaches the registry only through it.
extern media_registry* g_mediaRegistry;

}  // namespace clip::media
