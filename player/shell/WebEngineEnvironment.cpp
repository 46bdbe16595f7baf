#include "player/shell/WebEngineEnvironment.h"

#include <cstdlib>

namespace clip::shell {

void SetWebEngineEnvironment() {
  // Measured under Xvfb: without compositing, playback takes about half the CPU and
  // drops no frames.
  setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // Media the engine plays itself (MP4, F4V, FLV with codecs Media Source cannot take)
  // goes through its download buffer, which holds playback until it has this much media
  // ahead. Its default of seconds, filled at the server's pace, held the first frame of a
  // 3 Mbit/s MP4 for about 2 s; a quarter second starts it in about 0.8 s, and the buffer
  // still downloads ahead at full pace. Much less (20 ms) made seeks stall.
  setenv("WPE_SHELL_MEDIA_DISK_CACHE_SIZE_NSEC", "250000000", 0);
}

}  // namespace clip::shell
