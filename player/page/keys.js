// The keys of a desktop player. They belong to the player, not to whatever control has the
// focus; modifier combinations stay with the browser.
import {toggleFullscreen, updateTime, wakeControls} from './controls.js';
import {knownDuration, seekBy, seekTo, togglePlay, video} from './media-element.js';
import {playNext, playPrevious, toggleList} from './playlist.js';
import {setVolume, stepRate, toggleMute} from './settings.js';
import {cycleSubtitles} from './subtitles.js';

// Steps of the seek and volume keys.
const SHORT_SEEK_S = 5;
const LONG_SEEK_S = 10;
const VOLUME_STEP = 0.05;

// The time shown follows a key's seek at once, not at the element's next time update.
function seekShownTo(seconds) {
  seekTo(seconds);
  updateTime();
}

function seekShownBy(seconds) {
  seekBy(seconds);
  updateTime();
}

// Keys by KeyboardEvent.key (letters in lower case).
const KEYS = {
  ' ': togglePlay,
  'k': togglePlay,
  'ArrowLeft': () => seekShownBy(-SHORT_SEEK_S),
  'ArrowRight': () => seekShownBy(SHORT_SEEK_S),
  'j': () => seekShownBy(-LONG_SEEK_S),
  'l': () => seekShownBy(LONG_SEEK_S),
  'ArrowUp': () => setVolume(video.volume + VOLUME_STEP),
  'ArrowDown': () => setVolume(video.volume - VOLUME_STEP),
  'm': toggleMute,
  'f': toggleFullscreen,
  'Home': () => seekShownTo(0),
  'End': () => seekShownTo(knownDuration()),
  '>': () => stepRate(1),
  '<': () => stepRate(-1),
  'n': playNext,
  'p': playPrevious,
  'MediaTrackNext': playNext,
  'MediaTrackPrevious': playPrevious,
  'i': toggleList,
  'c': cycleSubtitles,
};

function onKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) {
    return;
  }
  let action = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (event.key === '>' || event.key === '<') {
    action = KEYS[event.key];
  } else if (/^[0-9]$/.test(event.key)) {
    const tenth = Number(event.key);
    action = () => seekShownTo(knownDuration() * tenth / 10);
  }
  if (!action) {
    return;
  }
  event.preventDefault();
  event.stopPropagation();
  action();
  wakeControls();
}

export function startKeys() { window.addEventListener('keydown', onKey, true); }
