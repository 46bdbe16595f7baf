// Media the engine plays by itself from the element's source: MP4 and F4V, and FLV whose codecs
// (Flash-era H.263, VP6) Media Source cannot take. The element seeks in them with byte ranges,
// which the server answers.
import {createDamageStop, mediaIsDamaged} from './damage-stop.js';
import {mediaRequestUrl} from './flv-loader.js';
import {elementErrorCause, startPlaying, startWhenKnown, video, watchJumpsGoing} from './media-element.js';
import {CAUSES, showError} from './message.js';
import {applyToElement} from './settings.js';
import {watchStart} from './stall-watch.js';

// Network errors of the video element repaired in a row before the page gives up.
const MAX_RECOVERIES = 3;
// How far the play position may run ahead of the time that passed, in seconds, before the move
// counts as a jump the engine made by itself.
const JUMP_SLACK_S = 2;
// Events whose position a jump makes false: they never reach the page's other listeners.
const JUMP_EVENTS = ['timeupdate', 'pause', 'ended'];
// How long the position may stand still while the element says it plays before the server is
// asked whether the media met damaged bytes, in milliseconds, and how often it is looked at.
const STILL_MS = 4000;
const STILL_PERIOD_MS = 500;

// Plays the media at `url` from `start` seconds; gives back what undoes it. `knownContainer` is
// false when the media's first bytes are those of no container the player knows; `isCurrent()`
// tells whether the playback still runs.
export function playNative(url, start, {knownContainer = true, isCurrent = () => true} = {}) {
  const source = mediaRequestUrl(url, 0);
  const damage = createDamageStop();
  let undone = false;
  let recoveries = 0;
  let resumeAt = 0;
  let resumePlaying = true;
  // Where playback was last seen, and when; an element that reports a network error may
  // already read 0.
  let lastPosition = 0;
  let lastSeenAt = performance.now();
  // Whether the viewer has it play: an engine may pause on a network error without saying so.
  let meantToPlay = true;
  // Where the reloads for a damaged stream resumed, and how many were made there.
  let damageResumedAt = null;
  let damageRetries = 0;

  const reload = (at, playing) => {
    resumeAt = at;
    resumePlaying = playing;
    video.src = source;
    // Asked to play at once, as at the start (see there).
    if (playing && !damage.stopped()) {
      startPlaying();
    }
    video.addEventListener('loadedmetadata', onReloaded, {once: true});
  };
  // What follows a broken stream: a damaged file stops where its media ends; a cut stream goes
  // on from where it broke, with the source set again and the position restored.
  // `heldTo` is the furthest time the element held when it broke: an engine that failed as its
  // reading met the damage holds media up to about there.
  const afterBreak = (at, playing, cause, heldTo = at) => {
    mediaIsDamaged(url).then((damaged) => {
      if (undone || !isCurrent()) {
        return;
      }
      if (damaged) {
        // The engine fails as soon as its reading meets the damage, which may be well before
        // playback does: started again where it stood, it plays on through what it holds.
        if (damageResumedAt === null || at > damageResumedAt + 1) {
          damageResumedAt = at;
          damageRetries = 0;
        }
        if (damageRetries < MAX_RECOVERIES) {
          damageRetries += 1;
          reload(at, playing);
          return;
        }
        damage.stopAt(at, Math.max(at, heldTo));
        return;
      }
      if (recoveries >= MAX_RECOVERIES) {
        showError(cause);
        return;
      }
      recoveries += 1;
      reload(at, playing);
    });
  };

  const onError = () => {
    const error = video.error;
    if (!error || error.code !== MediaError.MEDIA_ERR_NETWORK) {
      showError(elementErrorCause(knownContainer));
      return;
    }
    const ranges = video.buffered;
    const heldTo = ranges.length ? ranges.end(ranges.length - 1) : lastPosition;
    afterBreak(lastPosition, meantToPlay, elementErrorCause(knownContainer), heldTo);
  };
  const onReloaded = () => {
    if (resumeAt > 0) {
      video.currentTime = resumeAt;
    }
    // Stopped at a damage meanwhile, it stays stopped until the viewer plays it.
    if (resumePlaying && !damage.stopped()) {
      startPlaying();
    }
  };
  const onProgress = () => {
    if (video.readyState >= HTMLMediaElement.HAVE_METADATA) {
      lastPosition = video.currentTime;
      lastSeenAt = performance.now();
    }
    if (video.currentTime > resumeAt + 1) {
      recoveries = 0;
    }
  };
  const onSeeking = () => {
    lastPosition = video.currentTime;
    lastSeenAt = performance.now();
    // Stopped at a damage, the element may be spent: a seek plays on from a fresh start there.
    if (damage.stopped() && video.error) {
      reload(video.currentTime, true);
    }
  };
  const onPlay = () => {
    meantToPlay = true;
  };
  const onPause = () => {
    meantToPlay = false;
  };
  // Some engines take a stream that broke off for the end of the media: the position jumps to
  // the end, and a pause and an end follow. Those never reach the position reports or the
  // countdown; the playback goes back to where it really was.
  const onJumpEvent = (event) => {
    if (event.target !== video || video.seeking) {
      return;
    }
    const elapsed = (performance.now() - lastSeenAt) / 1000;
    if (video.currentTime <= lastPosition + elapsed * video.playbackRate + JUMP_SLACK_S) {
      return;
    }
    event.stopImmediatePropagation();
    if (event.type === 'ended') {
      afterBreak(lastPosition, true, CAUSES.cut);
    }
  };
  for (const type of JUMP_EVENTS) {
    window.addEventListener(type, onJumpEvent, true);
  }
  // Other engines stand at the damage for ever, saying they play, with neither an error nor an
  // end. Asking ends any stream that still runs, so only a position that has stood still a while
  // is asked about, once.
  let still = {at: -1, since: 0, asked: false};
  const stillTimer = setInterval(() => {
    const now = video.currentTime;
    if (video.paused || video.seeking || video.error || damage.stopped() || now !== still.at) {
      still = {at: now, since: performance.now(), asked: false};
      return;
    }
    if (still.asked || performance.now() - still.since < STILL_MS) {
      return;
    }
    still.asked = true;
    mediaIsDamaged(url).then((damaged) => {
      if (damaged && !undone && isCurrent() && video.currentTime === now && !video.paused) {
        damage.stopAt(now);
      }
    });
  }, STILL_PERIOD_MS);
  video.addEventListener('error', onError);
  video.addEventListener('timeupdate', onProgress);
  video.addEventListener('seeking', onSeeking);
  video.addEventListener('play', onPlay);
  video.addEventListener('pause', onPause);
  // With preload "auto" the engine downloads the whole file beside playback and, after a seek,
  // goes back for the part it skipped on a connection of its own; that connection ends the stream
  // playback reads (any new connection does), and the engine then stands still without an error.
  // With "metadata" it reads only onwards from where it plays. Media Source ignores the setting,
  // and undo puts it back for the playbacks that use it.
  const preload = video.preload;
  video.preload = 'metadata';
  // A new source cancels a play() made before it, so the source comes first.
  video.src = source;
  applyToElement();
  // Asked to play as soon as its source is set, also when a seek to a start point follows once
  // the media is known, the engine reads the file by byte ranges and finds any time in it. Asked
  // only later, it reads the file as a stream it cannot go back in: in an FLV without an index of
  // its own (sound-only MP3 carries none) it then seeks only within what it has read, and a seek
  // to a resume point lands at the start.
  startPlaying();
  const dropStart = startWhenKnown(start, (seconds) => {
    video.currentTime = seconds;
  });
  // A seek to the place a file was left, made as the engine starts to play, now and then leaves
  // it standing at that place with the media there and the element saying it plays; pausing
  // and playing again gets it going.
  const stopStartWatch = watchStart(video, () => {
    video.pause();
    startPlaying();
  });
  // The same happens now and then after a jump, and some files' jumps end at their start or
  // leave the picture standing under the sound (GStreamer's FLV with B-frames and sound): the
  // engine's playback of a media opened anew with a seek to the place plays on, as a resumed
  // file does.
  const stopJumpWatch = watchJumpsGoing((seconds) => {
    video.currentTime = seconds;
  }, (target) => reload(target, true));
  return () => {
    stopJumpWatch();
    undone = true;
    clearInterval(stillTimer);
    damage.undo();
    for (const type of JUMP_EVENTS) {
      window.removeEventListener(type, onJumpEvent, true);
    }
    video.removeEventListener('seeking', onSeeking);
    video.removeEventListener('play', onPlay);
    video.removeEventListener('pause', onPause);
    stopStartWatch();
    video.preload = preload;
    dropStart();
    video.removeEventListener('error', onError);
    video.removeEventListener('timeupdate', onProgress);
    video.removeEventListener('loadedmetadata', onReloaded);
  };
}
