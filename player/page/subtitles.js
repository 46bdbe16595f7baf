// Subtitles of the current file: the host names the tracks it found beside the media with
// window.setSubtitles(json) before it plays it, the one to show first first; the page fetches
// them from the server ("<name>?subtitles=<i>", WebVTT) before the media's own request, since
// every new request cuts the running stream. The first track shows by default, the viewer's
// choice (on or off) is a setting, and `c` cycles through the tracks and off.
//
// The page draws the cues itself (the tracks stay "hidden" to the engine) in a box of its own:
// outlined text a little above the picture's bottom edge, and above the control bar while the
// bar shows, which the engine's own rendering would leave the bar to cover.
import {video} from './media-element.js';
import {showOsd} from './osd.js';
import {setSubtitlesOn, subtitlesOn} from './settings.js';

// Tracks taken at most; the host finds no more.
const MAX_TRACKS = 16;
// Longest label shown, in characters.
const MAX_LABEL_CHARS = 40;

const label = document.getElementById('subtitle-label');
const player = document.getElementById('player');
const controls = document.getElementById('controls');
const cueBox = document.getElementById('subtitle-text');

// Labels of the tracks the host announced for the next playMovie.
let announced = [];
// The shown track's index among the loaded ones, -1 for none.
let showing = -1;
// Object URLs of the loaded tracks, revoked with them.
let urls = [];

export function setSubtitles(json) {
  let given;
  try {
    given = JSON.parse(String(json));
  } catch (error) {
    return;
  }
  const tracks =
      given && typeof given === 'object' && Array.isArray(given.tracks) ? given.tracks : [];
  const offered = tracks.slice(0, MAX_TRACKS);
  // A track without a name is numbered only where there are several.
  announced = offered.map(
      (text, index) => typeof text === 'string' && text !== '' ?
          text.slice(0, MAX_LABEL_CHARS) :
          (offered.length === 1 ? '默认' : `字幕 ${index + 1}`));
}

function trackElements() { return Array.from(video.querySelectorAll('track')); }

// Draws the cues of the shown track that are active now.
function drawCues() {
  const tracks = trackElements();
  const track = showing >= 0 && showing < tracks.length ? tracks[showing].track : null;
  const lines = [];
  for (const cue of track && track.activeCues ? Array.from(track.activeCues) : []) {
    const line = document.createElement('span');
    line.className = 'cue';
    // The cue's WebVTT markup as the engine parses it (<i>, <b>, voices), never raw HTML.
    if (typeof cue.getCueAsHTML === 'function') {
      line.append(cue.getCueAsHTML());
    } else {
      line.textContent = cue.text;
    }
    lines.push(line);
  }
  cueBox.replaceChildren(...lines);
}

function show(index) {
  const tracks = trackElements();
  showing = index >= 0 && index < tracks.length ? index : -1;
  tracks.forEach((track, i) => {
    // "hidden" keeps the cues coming (cuechange, activeCues) without the engine drawing them.
    track.track.mode = i === showing ? 'hidden' : 'disabled';
  });
  label.textContent = labelText();
  label.hidden = tracks.length === 0;
  drawCues();
}

function labelText() {
  const tracks = trackElements();
  return showing < 0 ? (tracks.length ? '字幕：关' : '') : `字幕：${tracks[showing].label}`;
}

// Off, then each track in turn, then off again.
export function cycleSubtitles() {
  const count = trackElements().length;
  if (count === 0) {
    showOsd('无字幕');
    return;
  }
  const next = showing + 1 < count ? showing + 1 : -1;
  show(next);
  setSubtitlesOn(next >= 0);
  showOsd(labelText());
}

// Keeps the cue box just above the control bar, whatever height the bar takes.
export function startSubtitles() {
  const measure = () => {
    player.style.setProperty('--controls-height', `${controls.offsetHeight}px`);
  };
  if (typeof ResizeObserver === 'function') {
    new ResizeObserver(measure).observe(controls);
  }
  measure();
}

function removeTracks() {
  for (const track of trackElements()) {
    track.remove();
  }
  for (const url of urls) {
    URL.revokeObjectURL(url);
  }
  urls = [];
  show(-1);
}

// Fetches the announced tracks of media name and puts them on the element; a track that
// cannot be had is left out. isCurrent tells whether this playback still runs.
export async function loadSubtitles(name, isCurrent) {
  removeTracks();
  const labels = announced;
  announced = [];
  const loaded = [];
  for (let i = 0; i < labels.length; i += 1) {
    try {
      const response =
          await fetch(`${encodeURIComponent(name)}?subtitles=${i}`, {cache: 'no-store'});
      if (response.ok) {
        loaded.push({label: labels[i], text: await response.text()});
      }
    } catch (error) {
      // A track that does not arrive is only a track less.
    }
    if (!isCurrent()) {
      return;
    }
  }
  for (const {label: text, text: body} of loaded) {
    const url = URL.createObjectURL(new Blob([body], {type: 'text/vtt'}));
    urls.push(url);
    const track = document.createElement('track');
    track.kind = 'subtitles';
    track.label = text;
    track.src = url;
    track.track.addEventListener('cuechange', drawCues);
    video.append(track);
  }
  show(loaded.length && subtitlesOn() ? 0 : -1);
}
