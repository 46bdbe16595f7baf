// The video element and what every kind of playback does with it: the time and duration it
// knows, starting (muted when the engine refuses sound), and seeking, which a playback may route
// through its player.

import {CAUSES, showError} from './message.js';
import {watchJumps} from './stall-watch.js';

// A resume point this close to the end starts the media from the beginning instead.
const RESTART_NEAR_END_S = 10;
// How far from the start point the position may be and the start still count as made there; how
// often the seek to the start point is made at most, and at least how long apart.
const LOST_START_SLACK_S = 1;
const MAX_START_SEEKS = 10;
const START_SEEK_GAP_MS = 1000;

export const video = document.getElementById('video');

// Seeks the current playback exactly; video.currentTime until a playback says otherwise.
let seekMedia = (seconds) => {
  video.currentTime = seconds;
};
// Where a relative seek by `delta` from `from` may land on a keyframe, or null for the exact time.
let keyframeNear = (from, delta) => null;

muteStallJumper(video);

// mpegts.js listens to 'progress' and 'stalled' to jump over a stuck start; on the desktop
// program's engine that jump froze the web process now and then, and playback starts fine
// without it. The page itself needs neither event.
function muteStallJumper(element) {
  const add = element.addEventListener.bind(element);
  element.addEventListener = function(type, listener, options) {
    if (type === 'progress' || type === 'stalled') {
      return;
    }
    add(type, listener, options);
  };
}

// The cause behind the element's error, as the viewer reads it. `knownContainer` tells whether
// the media's first bytes were those of a container the player knows: the engine then refuses the
// source for its codecs, not for its bytes.
export function elementErrorCause(knownContainer = true) {
  switch (video.error && video.error.code) {
    case MediaError.MEDIA_ERR_NETWORK:
      return CAUSES.cut;
    case MediaError.MEDIA_ERR_DECODE:
      return CAUSES.damaged;
    case MediaError.MEDIA_ERR_SRC_NOT_SUPPORTED:
      return knownContainer ? CAUSES.codec : CAUSES.damaged;
    default:
      return '';
  }
}

export function knownDuration() { return Number.isFinite(video.duration) ? video.duration : 0; }

export function hasMedia() { return video.readyState >= HTMLMediaElement.HAVE_METADATA; }

// Seconds buffered from the play position on without a gap.
export function secondsBuffered() {
  const now = video.currentTime;
  const ranges = video.buffered;
  for (let i = 0; i < ranges.length; i += 1) {
    if (ranges.start(i) <= now + 0.1 && now < ranges.end(i)) {
      return ranges.end(i) - now;
    }
  }
  return 0;
}

// Where a start point really starts: from the beginning when it lies near the end.
export function startPoint(requested, duration) {
  if (!(requested > 0)) {
    return 0;
  }
  if (duration > 0 && requested >= duration - RESTART_NEAR_END_S) {
    return 0;
  }
  return requested;
}

export function startPlaying() {
  const attempt = video.play();
  if (attempt && attempt.catch) {
    attempt.catch((error) => {
      // Browsers may refuse to start sound without a click; start muted rather than not at all.
      if (error && error.name === 'NotAllowedError' && !video.muted) {
        video.muted = true;
        video.play().catch(() => {});
      }
    });
  }
}

// Starts playback at `start` once the duration is known (a start near the end restarts); gives
// back what cancels the wait.
export function startWhenKnown(start, seek) {
  if (!(start > 0)) {
    startPlaying();
    return () => {};
  }
  let from = 0;
  let seeks = 0;
  let seekedAt = 0;
  // An engine playing an FLV itself may end a seek made as it starts at the beginning of the file
  // instead of at the start point: the seek is made again, a while after the last one, until
  // playback has gone on from the start point.
  const onProgress = () => {
    const position = video.currentTime;
    if (position >= from + LOST_START_SLACK_S || seeks >= MAX_START_SEEKS) {
      video.removeEventListener('timeupdate', onProgress);
      return;
    }
    if (!video.seeking && position < from - LOST_START_SLACK_S &&
        performance.now() - seekedAt >= START_SEEK_GAP_MS) {
      startSeek();
    }
  };
  const startSeek = () => {
    seeks += 1;
    seekedAt = performance.now();
    seek(from);
  };
  const onMetadata = () => {
    from = startPoint(start, knownDuration());
    if (from > 0) {
      startSeek();
      video.addEventListener('timeupdate', onProgress);
    }
    startPlaying();
  };
  video.addEventListener('loadedmetadata', onMetadata, {once: true});
  return () => {
    video.removeEventListener('loadedmetadata', onMetadata);
    video.removeEventListener('timeupdate', onProgress);
  };
}

// Watches the jumps of the playback whose exact seek is `seek` (see watchJumps): one that stands
// is got going by `restart(target)`, by default pausing, seeking again (to its target, or where
// its picture stands) and playing; when it still stands after that, the page says so instead of
// showing a still picture. Gives back what stops the watch.
export function watchJumpsGoing(seek, restart = (target) => {
  video.pause();
  seek(target);
  startPlaying();
}) {
  return watchJumps(video, restart, () => showError(CAUSES.stalled));
}

// Routes exact seeks and keyframe landings through the playback that owns the element now.
export function useSeeking(seek, landing) {
  seekMedia = seek;
  keyframeNear = landing;
}

// Seeking as the element does it by itself, for media it plays and between playbacks.
export function seekPlainly() {
  useSeeking((seconds) => {
    video.currentTime = seconds;
  }, () => null);
}

// Seeks so that the first frame shown is the one at `seconds`.
export function seekTo(seconds) {
  if (!hasMedia()) {
    return;
  }
  const duration = knownDuration();
  seekMedia(Math.max(0, duration > 0 ? Math.min(seconds, duration) : seconds));
}

// Relative seeks (arrow keys, j and l) land on a keyframe near the new time where the media has
// one: the first frame after such a seek needs no decoding up to it and, beyond what has arrived,
// the fewest bytes of the paced stream, so the key answers several times sooner.
export function seekBy(seconds) {
  const from = video.currentTime;
  const landing = keyframeNear(from, seconds);
  seekTo(landing === null ? from + seconds : landing);
}

export function togglePlay() {
  if (!video.currentSrc && !video.src) {
    return;
  }
  if (video.paused || video.ended) {
    startPlaying();
  } else {
    video.pause();
  }
}
