#include "player/shell/WebEngineEnvironment.h"

#include <cstdlib>

#include "player/shell/GpuRenderNode.h"

namespace clip::shell {

void SetWebEngineEnvironment() {
  // With a GPU the engine composites on it: video frames go to the GPU as textures, which
  // scales and draws them, and leaves the CPU less than painting them itself. Without one
  // (a virtual display, a machine without a render node) compositing runs on the CPU's GL and
  // took 2.5 to 3 times the CPU of painting without compositing, for the same playback.
  if (!HasGpuRenderNode("/dev/dri")) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
  // Media the engine plays itself (MP4, F4V, FLV with codecs Media Source cannot take)
  // goes through its download buffer, which holds playback until it has this much media
  // ahead. Its default of seconds, filled at the server's pace, held the first frame of a
  // 3 Mbit/s MP4 for about 2 s; a quarter second starts it in about 0.8 s, and the buffer
  // still downloads ahead at full pace. Much less (20 ms) made seeks stall.
  setenv("WPE_SHELL_MEDIA_DISK_CACHE_SIZE_NSEC", "250000000", 0);
}

}  // namespace clip::shell
