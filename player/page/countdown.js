// At the end of a file the next one of the folder starts by itself after a short, visible
// countdown; a click or Escape cancels it, and a setting turns it off. The host hears
// "countdown:on" and "countdown:off", so that its own Escape handling cancels the countdown
// rather than closing the window.
import {HOST_MESSAGE} from './host-messages.js';
import {tellHost} from './host.js';
import {video} from './media-element.js';
import {nextFile, playNext} from './playlist.js';
import {autoNext} from './settings.js';

// Seconds shown before the next file starts.
export const COUNTDOWN_S = 5;

const box = document.getElementById('countdown');
const text = document.getElementById('countdown-text');
const cancelButton = document.getElementById('countdown-cancel');

let timer = 0;
let left = 0;

function show() {
  const next = nextFile();
  text.textContent = `${left} 秒后播放下一个：${next ? next.name : ''}`;
}

export function isCounting() { return timer !== 0; }

export function cancelCountdown() {
  if (!timer) {
    return;
  }
  clearInterval(timer);
  timer = 0;
  box.hidden = true;
  tellHost(HOST_MESSAGE.countdownOff);
}

function startCountdown() {
  if (timer || !autoNext() || !nextFile()) {
    return;
  }
  left = COUNTDOWN_S;
  show();
  box.hidden = false;
  tellHost(HOST_MESSAGE.countdownOn);
  timer = setInterval(() => {
    left -= 1;
    if (left > 0) {
      show();
      return;
    }
    cancelCountdown();
    playNext();
  }, 1000);
}

export function startCountdowns() {
  video.addEventListener('ended', startCountdown);
  // A new file, a seek back or playing on (the viewer's choice) ends the wait.
  for (const type of ['emptied', 'play', 'seeking']) {
    video.addEventListener(type, cancelCountdown);
  }
  cancelButton.addEventListener('click', cancelCountdown);
  // Any click on the page cancels. On a control it goes on to do what it does as well; on the
  // picture it only cancels, rather than starting the ended file over.
  document.addEventListener('click', (event) => {
    if (!timer) {
      return;
    }
    cancelCountdown();
    if (event.target === video) {
      event.stopPropagation();
    }
  }, true);
  window.addEventListener('keydown', (event) => {
    if (event.key === 'Escape' && timer) {
      event.preventDefault();
      event.stopPropagation();
      cancelCountdown();
    }
  }, true);
  window.cancelCountdown = function() { cancelCountdown(); };
}
