// Brief words over the picture for what the viewer just changed ("1.5×", "音量 80%",
// "字幕：中文") and where a file resumed ("从 12:34 继续播放"), as desktop players show them.
// The box never takes the pointer or the focus, so the player's keys stay the player's.
import {knownDuration, startPoint, video} from './media-element.js';
import {formatTime} from './time-format.js';

// How long a message stays before it fades.
const SHOWN_MS = 1500;
// How long the fade takes (player.css).
const FADE_MS = 300;
// A resumed file counts as resumed where it was asked to when it plays this near that place
// (a keyframe seek of FLV lands a little before it).
const RESUME_NEAR_S = 15;

const box = document.getElementById('osd');

let fadeTimer = 0;
let hideTimer = 0;
// The time a file was asked to resume at, until it plays (NaN: none expected).
let resumeAt = NaN;

// Shows text for a moment; a new message replaces the one showing and starts its time anew.
export function showOsd(text) {
  clearTimeout(fadeTimer);
  clearTimeout(hideTimer);
  box.textContent = String(text);
  box.hidden = false;
  box.classList.add('shown');
  fadeTimer = setTimeout(() => {
    box.classList.remove('shown');
    hideTimer = setTimeout(() => {
      box.hidden = true;
    }, FADE_MS);
  }, SHOWN_MS);
}

// The next file is to resume at seconds (0: from its start); once it plays there, the page
// says so. A file that starts over instead (resumed too near its end) says nothing.
export function expectResume(seconds) {
  resumeAt = Number.isFinite(seconds) && seconds >= 1 ? seconds : NaN;
}

export function startOsd() {
  video.addEventListener('timeupdate', () => {
    if (Number.isNaN(resumeAt) || video.paused || video.seeking || video.currentTime < 1) {
      return;
    }
    const from = startPoint(resumeAt, knownDuration());
    if (from >= 1 && Math.abs(video.currentTime - from) <= RESUME_NEAR_S) {
      showOsd(`从 ${formatTime(video.currentTime)} 继续播放`);
    }
    resumeAt = NaN;
  });
}
