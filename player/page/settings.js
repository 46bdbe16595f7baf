// What the viewer chose (volume, mute, speed) and the host's stored settings; the element
// follows the choice, and changes the viewer makes are reported to the host.
import {reportSettings} from './host.js';
import {video} from './media-element.js';
import {showOsd} from './osd.js';

// Playback speeds offered, slowest first.
export const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
// Longest file name shown, in characters.
const MAX_NAME_CHARS = 500;

const title = document.getElementById('title');

// The element follows these (an autoplay refusal may mute it for a while).
const settings = {
  volume: 1,
  muted: false,
  rate: 1,
  // Whether a file's first subtitle track shows when it starts.
  subtitles: true,
  // Whether the next file of the folder follows the end of one.
  autoNext: true
};

export function applyToElement() {
  video.volume = settings.volume;
  video.muted = settings.muted;
  // The default rate survives the reset of a new source.
  video.defaultPlaybackRate = settings.rate;
  applyRate();
}

// True while a rate waits for the running seek to end.
let rateWaits = false;

// The desktop engine loses a rate change made while the element seeks: the element then reports
// (and the speed control shows) the new rate while the media plays on at the old one. So the rate
// goes to the element once the seek is over, and the control shows it from then on.
function applyRate() {
  if (!video.seeking) {
    video.playbackRate = settings.rate;
    return;
  }
  if (!rateWaits) {
    rateWaits = true;
    video.addEventListener('seeked', () => {
      rateWaits = false;
      applyRate();
    }, {once: true});
  }
}

// True while the element is muted although the viewer chose sound: the engine refused to start
// sound without a click.
export function mutedByEngine() { return video.muted && !settings.muted; }

// Gives the element the volume and mute the viewer chose, after the engine muted it; called on a
// click, which lets the engine play sound.
export function restoreSound() { applyToElement(); }

function volumeText() { return `音量 ${Math.round(settings.volume * 100)}%`; }

export function setVolume(volume) {
  settings.volume = Math.round(Math.min(1, Math.max(0, volume)) * 100) / 100;
  settings.muted = false;
  applyToElement();
  reportSettings(settings);
  showOsd(volumeText());
}

export function toggleMute() {
  // Unmuting a video that an autoplay refusal muted is what the viewer means too.
  settings.muted = !video.muted;
  applyToElement();
  reportSettings(settings);
  showOsd(settings.muted ? '静音' : volumeText());
}

export function setRate(rate) {
  if (!SPEEDS.includes(rate)) {
    return;
  }
  settings.rate = rate;
  applyToElement();
  reportSettings(settings);
  showOsd(`${rate}×`);
}

export function subtitlesOn() { return settings.subtitles; }

export function setSubtitlesOn(on) {
  if (settings.subtitles !== on) {
    settings.subtitles = on;
    reportSettings(settings);
  }
}

export function autoNext() { return settings.autoNext; }

export function setAutoNext(on) {
  if (settings.autoNext !== on) {
    settings.autoNext = on;
    reportSettings(settings);
  }
}

export function stepRate(direction) {
  const index = SPEEDS.indexOf(settings.rate);
  const next = SPEEDS[Math.min(SPEEDS.length - 1, Math.max(0, index + direction))];
  if (next !== settings.rate) {
    setRate(next);
  } else {
    // At the slowest or fastest speed the key still says where it stands.
    showOsd(`${next}×`);
  }
}

// Takes the stored settings from the host; values out of range are ignored one by one.
export function applySettings(json) {
  let given;
  try {
    given = JSON.parse(String(json));
  } catch (error) {
    return;
  }
  if (!given || typeof given !== 'object') {
    return;
  }
  if (typeof given.volume === 'number' && given.volume >= 0 && given.volume <= 1) {
    settings.volume = given.volume;
  }
  if (typeof given.muted === 'boolean') {
    settings.muted = given.muted;
  }
  if (typeof given.rate === 'number' && SPEEDS.includes(given.rate)) {
    settings.rate = given.rate;
  }
  for (const flag of ['subtitles', 'autoNext']) {
    if (typeof given[flag] === 'boolean') {
      settings[flag] = given[flag];
    }
  }
  if (typeof given.name === 'string') {
    const name = given.name.slice(0, MAX_NAME_CHARS);
    title.textContent = name;
    title.hidden = name === '';
    document.title = name === '' ? '播放器' : name;
  }
  applyToElement();
}
