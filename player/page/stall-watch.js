// Watches a playback for the ways it can stand still without an error: a start whose position
// stays put although media to play has arrived, and a seek that waits for media the player will
// never bring because what it loaded for the target begins a little after it. No event tells of
// either, so the element is looked at a few times a second.

// How often the element is looked at.
export const WATCH_PERIOD_MS = 250;
// How long the play position may stand still, with media buffered ahead of it, before the start
// counts as stuck.
export const STUCK_START_MS = 3000;
// Media buffered ahead of the play position that shows the data has arrived, in seconds.
const AHEAD_S = 1;
// Seconds of playback after which the start is taken as made.
const STARTED_S = 1.5;

const realClock = {
  now: () => performance.now(),
  every: (step, ms) => {
    const timer = setInterval(step, ms);
    return () => clearInterval(timer);
  },
};

function bufferedAhead(element) {
  const now = element.currentTime;
  const ranges = element.buffered;
  let furthest = now;
  for (let i = 0; i < ranges.length; i += 1) {
    furthest = Math.max(furthest, ranges.end(i));
  }
  return furthest - now;
}

// Calls `onStuck()` once when, before the playback has got going, its position stands still for
// STUCK_START_MS while it is meant to play and media lies buffered ahead of it (the data came but
// the player does not use it). Pauses, seeks and a slow network restart the wait; once the
// position has moved STARTED_S past where it stood after the last seek, the watch ends. `clock`
// gives the time in milliseconds (`now`) and runs a step repeatedly (`every`, which gives back what
// ends that). Gives back what stops the watch.
export function watchStart(element, onStuck, clock = realClock) {
  let origin = null;
  let last = null;
  let since = clock.now();
  let done = false;
  let cancel = () => {};
  const finish = () => {
    done = true;
    cancel();
  };
  const step = () => {
    if (done) {
      return;
    }
    const position = element.currentTime;
    // The start counts from where the position stands after any seek (a resumed file jumps at
    // once to where it was left).
    if (element.seeking) {
      origin = null;
    } else if (origin === null && element.readyState >= 1) {
      origin = position;
    }
    if (origin !== null && position >= origin + STARTED_S) {
      finish();
      return;
    }
    const meantToPlay = !element.paused && !element.seeking && bufferedAhead(element) >= AHEAD_S;
    if (!meantToPlay || position !== last) {
      last = position;
      since = clock.now();
      return;
    }
    if (clock.now() - since >= STUCK_START_MS) {
      finish();
      onStuck();
    }
  };
  cancel = clock.every(step, WATCH_PERIOD_MS);
  return finish;
}

// How long a seek may wait before the media buffered just after its target is taken instead.
export const HUNG_SEEK_MS = 1500;
// Farthest that media buffered after a seek's target may begin and still be taken, in seconds.
export const MAX_SEEK_GAP_S = 5;

// Calls `jump(seconds)` with the start of the media buffered just after the target of a seek that
// has waited HUNG_SEEK_MS without the media at its target, when such media begins at most
// MAX_SEEK_GAP_S after it. A keyframe index whose entries are not at pictures makes the player load
// from an earlier point whose first picture comes after the target; the seek then waits for ever.
// Runs until `stop`, which it gives back; `clock` as for watchStart.
export function watchSeeks(element, jump, clock = realClock) {
  let seekSince = null;
  const step = () => {
    if (!element.seeking || element.readyState >= 3) {
      seekSince = null;
      return;
    }
    if (seekSince === null) {
      seekSince = clock.now();
      return;
    }
    if (clock.now() - seekSince < HUNG_SEEK_MS) {
      return;
    }
    const target = element.currentTime;
    const ranges = element.buffered;
    for (let i = 0; i < ranges.length; i += 1) {
      const start = ranges.start(i);
      if (start > target && start - target <= MAX_SEEK_GAP_S) {
        seekSince = null;
        jump(start);
        return;
      }
    }
  };
  return clock.every(step, WATCH_PERIOD_MS);
}
