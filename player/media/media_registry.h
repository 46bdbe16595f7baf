#pragma once
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "player/media/decrypting_media_source.h"

namespace clip::media {

// Where the player window and the HTTP server meet over media. The window names the
// current media; media requests acquire a shared, counted source for that name only,
// and connections release it when they stop. The registry owns every source until
// close_all_sources. One lock guards the names, the map and every source's counters.
class media_registry {
 public:
  media_registry() = default;
  media_registry(const media_registry&) = delete;
  media_registry& operator=(const media_registry&) = delete;
  // Closes and destroys every source.
  ~media_registry();

  // Makes name the only media that requests may open, backed by the file at path.
  void set_current_media(const std::string& name, const std::string& path);
  // Source for a request path such as "\player\<name>", opened and counted, or null
  // when the path does not name the current media or its file cannot be read.
  decrypting_media_source* acquire(const std::string& request_path);
  // Gives back one reference taken by acquire; null or unknown sources are ignored.
  void release(decrypting_media_source* source);
  // Closes and destroys every source (after the server has stopped); the current
  // name and path stay.
  void close_all_sources();
  // Number of sources kept, one per media name ever opened since the last close_all_sources.
  std::size_t source_count();

 private:
  std::mutex lock_;
  std::string current_media_name_;
  std::string current_media_path_;
  std::map<std::string, std::unique_ptr<decrypting_media_source>> sources_;
};

// The player window's registry, set before the server starts and never cleared; the
// HTTP side reaches the registry only through it.
extern media_registry* g_mediaRegistry;

}  // namespace clip::media
