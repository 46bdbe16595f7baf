// Watches a playback for the ways it can stand still without an error: a start whose position
// stays put (or creeps) although media to play has arrived, a jump after which the picture stands,
// and a seek that waits for media the player will never bring because what it loaded for the
// target begins a little after it. No event tells of any, so the element is looked at a few
// times a second.

// How often the element is looked at.
export const WATCH_PERIOD_MS = 250;
// How long the play position may stand still, with media buffered ahead of it, before the start
// counts as stuck.
export const STUCK_START_MS = 3000;
// Media buffered ahead of the play position that shows the data has arrived, in seconds.
const AHEAD_S = 1;
// Seconds of playback after which the start is taken as made.
const STARTED_S = 1.5;
// Share of the time that passes which the position must cover to count as moving: one that creeps
// (a few hundredths of a second in a second) plays nothing a viewer can follow.
export const MIN_PLAY_RATE = 0.25;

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
    if (!meantToPlay || last === null || moved(last, position, clock.now() - since)) {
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

// Pictures the element has shown so far, where it has pictures and counts them; null elsewhere
// (the count then never stands in the way).
function framesShown(element) {
  if (!(element.videoWidth > 0) || typeof element.getVideoPlaybackQuality !== 'function') {
    return null;
  }
  const shown = element.getVideoPlaybackQuality();
  return shown.totalVideoFrames - shown.droppedVideoFrames;
}

// True when the position went from `from` to `to` in `ms` milliseconds at no less than
// MIN_PLAY_RATE of the time.
function moved(from, to, ms) { return to > from && to - from >= (MIN_PLAY_RATE * ms) / 1000; }

// How long the position may stand after a jump, while the viewer has it play, before the watch
// tries to get it going, and how long more before it says the playback stands.
export const STUCK_JUMP_MS = 3000;
export const FAILED_JUMP_MS = 6000;
// How far before its target a seek may end and still count as made.
const LOST_JUMP_S = 2;
// Seeks this close to the target watched are the same jump (the one recover() makes among them).
const SAME_TARGET_S = 0.5;

// Calls `recover(target)`, which seeks to `target` and plays, when, after a seek, the position stands (or
// creeps, see MIN_PLAY_RATE) for STUCK_JUMP_MS while the element is meant to play (not paused,
// not at its end), with or without media buffered and whether or not the seek itself has ended,
// or when the seek ended well before its target (an engine may end it at the start of the file),
// or when its picture stands while the time runs on; when that still holds FAILED_JUMP_MS later,
// calls `fail()`. Once the position has moved STARTED_S, the watch waits
// for the next seek. Runs until `stop`, which it gives back; `clock` as for watchStart.
export function watchJumps(element, recover, fail, clock = realClock) {
  // 'idle' until a seek, 'watching' after it, 'recovering' once recover() was called, 'failed'
  // once fail() was (which only a seek elsewhere ends).
  let state = 'idle';
  let origin = 0;
  let last = 0;
  let armFrames = null;
  let since = 0;
  // The target of a seek that began since the last look: one may begin and end between two.
  let seekedTo = null;
  const onSeeking = () => {
    seekedTo = element.currentTime;
  };
  const step = () => {
    const position = element.currentTime;
    const target = element.seeking ? position : seekedTo;
    seekedTo = null;
    if (target !== null && (state === 'idle' || Math.abs(target - origin) > SAME_TARGET_S)) {
      // A new seek, or one that went elsewhere.
      state = 'watching';
      origin = last = target;
      armFrames = framesShown(element);
      since = clock.now();
      return;
    }
    if (state === 'idle' || state === 'failed') {
      return;
    }
    const now = clock.now();
    // A seek that ended well before its target went nowhere, however the position moves.
    const lost = !element.seeking && position < origin - LOST_JUMP_S;
    // A jump that has shown no picture at all while the time runs on with the sound stands all
    // the same. (Only none: a picture may stand for long in media that plays well, as a screen
    // recording adds frames only when the screen changes, but the jump shows the one it landed on.)
    const frames = framesShown(element);
    const frozen = !element.seeking && frames !== null && frames === armFrames;
    const going = !lost && !frozen && moved(last, position, now - since);
    if (going && position >= origin + STARTED_S) {
      state = 'idle';
      return;
    }
    if (element.paused || element.ended || going) {
      last = position;
      since = now;
      if (state === 'recovering' && !element.paused) {
        state = 'watching';
      }
      return;
    }
    if (state === 'watching' && now - since >= STUCK_JUMP_MS) {
      state = 'recovering';
      // Made again where it was meant to land, or where the picture stands; the seek that
      // recover() makes there is no new jump.
      origin = element.seeking || lost ? origin : position;
      last = position;
      since = now;
      recover(origin);
    } else if (state === 'recovering' && now - since >= FAILED_JUMP_MS) {
      state = 'failed';
      fail();
    }
  };
  element.addEventListener('seeking', onSeeking);
  const stopLooking = clock.every(step, WATCH_PERIOD_MS);
  return () => {
    stopLooking();
    element.removeEventListener('seeking', onSeeking);
  };
}

// How long a seek, or playback stopped short of media, may wait before the media buffered just
// after it is taken instead.
export const HUNG_SEEK_MS = 1500;
// Farthest that media buffered after a seek's target may begin and still be taken, in seconds.
export const MAX_SEEK_GAP_S = 5;

// Media a range must hold after a waiting position for the wait to count as the network's, in
// seconds: an element stands at the last frame it can play, a little before its range's end.
const AT_EDGE_S = 0.25;

// True when a range of `ranges` holds `seconds` with more than AT_EDGE_S of media after it.
function holds(ranges, seconds) {
  for (let i = 0; i < ranges.length; i += 1) {
    if (ranges.start(i) <= seconds && seconds < ranges.end(i) - AT_EDGE_S) {
      return true;
    }
  }
  return false;
}

// Calls `jump(seconds)` with the start of the media buffered just after the target of a seek that
// has waited HUNG_SEEK_MS without the media at its target, when such media begins at most
// MAX_SEEK_GAP_S after it. A keyframe index whose entries are not at pictures makes the player load
// from an earlier point whose first picture comes after the target; the seek then waits for ever.
// Playback that waits, meant to play, at a place no buffered media holds is taken over the gap
// the same way: files whose first pictures share one decode time (GStreamer's muxer with B-frames
// writes them so) leave a gap under a second long near their start, which the engine's Media
// Source never plays across.
// Runs until `stop`, which it gives back; `clock` as for watchStart.
export function watchSeeks(element, jump, clock = realClock) {
  let seekSince = null;
  const step = () => {
    const ranges = element.buffered;
    const atGap = !element.seeking && !element.paused && !element.ended &&
        !holds(ranges, element.currentTime);
    if (!(element.seeking || atGap) || element.readyState >= 3) {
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
