// Subtitles of the current file: the host names the tracks it found beside the media with
// window.setSubtitles(json) before it plays it; the page fetches them from the server
// ("<name>?subtitles=<i>", WebVTT) before the media's own request, since every new request
// cuts the running stream. The first track shows by default, the viewer's choice (on or off)
// is a setting, and `c` cycles through the tracks and off.
import {video} from './media-element.js';
import {setSubtitlesOn, subtitlesOn} from './settings.js';

// Tracks taken at most; the host finds no more.
const MAX_TRACKS = 16;
// Longest label shown, in characters.
const MAX_LABEL_CHARS = 40;

const label = document.getElementById('subtitle-label');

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
  announced = tracks.slice(0, MAX_TRACKS)
                  .map(
                      (text, index) => typeof text === 'string' && text !== '' ?
                          text.slice(0, MAX_LABEL_CHARS) :
                          `字幕 ${index + 1}`);
}

function trackElements() { return Array.from(video.querySelectorAll('track')); }

function show(index) {
  const tracks = trackElements();
  showing = index >= 0 && index < tracks.length ? index : -1;
  tracks.forEach((track, i) => {
    track.track.mode = i === showing ? 'showing' : 'disabled';
  });
  label.textContent =
      showing < 0 ? (tracks.length ? '字幕：关' : '') : `字幕：${tracks[showing].label}`;
  label.hidden = tracks.length === 0;
}

// Off, then each track in turn, then off again.
export function cycleSubtitles() {
  const count = trackElements().length;
  if (count === 0) {
    return;
  }
  const next = showing + 1 < count ? showing + 1 : -1;
  show(next);
  setSubtitlesOn(next >= 0);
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
    video.append(track);
  }
  show(loaded.length && subtitlesOn() ? 0 : -1);
}
