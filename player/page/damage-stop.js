// A password-sealed file damaged part-way streams every good byte up to the damage and no
// further. The playback plays what it has, stops at the last moment of it, says the file is
// damaged there, and plays on after a seek past the damage; the message goes once it does.
import {MEDIA_DAMAGED_STATUS} from './flv-loader.js';
import {secondsBuffered, video} from './media-element.js';
import {CAUSES, clearError, showCertainError} from './message.js';
import {formatTime} from './time-format.js';

// How often a playback nearing a known damage is looked at, in milliseconds.
const WATCH_PERIOD_MS = 200;
// Media left before the damage, in seconds, at which the playback counts as having reached it:
// the element stands still a little short of the end of what it holds.
const REACHED_S = 0.5;
// How far the play position must move from where it stopped, in seconds, for the playback to
// count as going on.
const MOVED_S = 0.5;

// True when the server met damaged bytes reading the media at `url`; false when it did not or
// cannot say. Asked only once the stream has ended: the request ends any stream still running.
export async function mediaIsDamaged(url) {
  try {
    const base = String(url).split(/[?#]/, 1)[0];
    const response = await fetch(base + '?damaged', {cache: 'no-store'});
    return response.status === MEDIA_DAMAGED_STATUS;
  } catch (error) {
    return false;
  }
}

// The cause shown for a file damaged at `seconds` of its media.
export function damagedCause(seconds) {
  return `${CAUSES.corrupted}，损坏处在 ${formatTime(seconds)}`;
}

// Furthest media time the element holds, in seconds.
function bufferedEnd() {
  const ranges = video.buffered;
  return ranges.length ? ranges.end(ranges.length - 1) : 0;
}

// What a playback of a damaged file does: stop at the damage, say so, and clear the message once
// the playback goes on. One per playback; `undo` drops its listeners and timers.
export function createDamageStop() {
  let stoppedAt = null;
  // Where the media that arrived ends, once a stream has ended at the damage; null before.
  let damageAt = null;
  // True once a seek followed the damage: what is buffered since comes from after it.
  let soughtSince = false;
  let timer = 0;

  const onProgress = () => {
    if (stoppedAt !== null && !video.paused && !video.seeking &&
        Math.abs(video.currentTime - stoppedAt) >= MOVED_S) {
      stoppedAt = null;
      clearError();
    }
  };
  const onSeeking = () => {
    soughtSince = damageAt !== null;
  };
  video.addEventListener('timeupdate', onProgress);
  video.addEventListener('seeking', onSeeking);

  // Pauses at `seconds` and says the file is damaged at `where` (by default the same).
  const stopAt = (seconds, where = seconds) => {
    stoppedAt = seconds;
    video.pause();
    if (Math.abs(video.currentTime - seconds) > 0.05) {
      video.currentTime = seconds;
    }
    showCertainError(damagedCause(where));
  };

  // The stream ended at the damage: the playback goes on up to the end of what arrived and stops
  // there. Media still being appended counts until the first seek.
  const streamEnded = () => {
    damageAt = Math.max(damageAt ?? 0, bufferedEnd());
    if (timer) {
      return;
    }
    timer = setInterval(() => {
      if (!soughtSince) {
        damageAt = Math.max(damageAt, bufferedEnd());
      }
      const now = video.currentTime;
      if (video.seeking || video.paused || stoppedAt !== null) {
        return;
      }
      if (Math.abs(now - damageAt) <= REACHED_S && secondsBuffered() < REACHED_S) {
        stopAt(now, damageAt);
      }
    }, WATCH_PERIOD_MS);
  };

  return {
    stopAt,
    streamEnded,
    // True while the playback stands stopped at a damage.
    stopped: () => stoppedAt !== null,
    undo() {
      clearInterval(timer);
      timer = 0;
      video.removeEventListener('timeupdate', onProgress);
      video.removeEventListener('seeking', onSeeking);
    },
  };
}
