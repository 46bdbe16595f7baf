// The control bar and the pointer: seek bar, time, play, mute, volume, speed and fullscreen, and
// hiding them while the video plays untouched.
import {knownDuration, seekTo, togglePlay, video} from './media-element.js';
import {mutedByEngine, restoreSound, setRate, setVolume, toggleMute} from './settings.js';
import {formatLength, formatTime} from './time-format.js';

// The controls and the pointer leave after this long without a move while playing.
const IDLE_MS = 2500;

export const player = document.getElementById('player');
const seekBar = document.getElementById('seek');
const playButton = document.getElementById('play');
const timeText = document.getElementById('time');
const muteButton = document.getElementById('mute');
const volumeBar = document.getElementById('volume');
const speedList = document.getElementById('speed');
const fullscreenButton = document.getElementById('fullscreen');
const unmuteHint = document.getElementById('unmute');

// True while the viewer drags the seek bar, so that playback does not move it under the pointer.
let dragging = false;
let idleTimer = 0;

export function updateTime() {
  const duration = knownDuration();
  const current = dragging ? Number(seekBar.value) : video.currentTime;
  timeText.textContent = `${formatTime(current)} / ${formatLength(duration)}`;
  if (!dragging) {
    seekBar.max = String(duration);
    seekBar.value = String(Math.min(video.currentTime, duration));
  }
}

function updatePlayButton() {
  const playing = !video.paused && !video.ended;
  playButton.textContent = playing ? '❚❚' : '▶';
  playButton.setAttribute('aria-label', playing ? '暂停' : '播放');
}

function updateVolume() {
  unmuteHint.hidden = !mutedByEngine();
  muteButton.textContent = video.muted || video.volume === 0 ? '静音' : '声音';
  volumeBar.value = String(video.muted ? 0 : video.volume);
}

function updateSpeed() { speedList.value = String(video.playbackRate); }

// Shows the controls and the pointer, and hides them again after a while if playing.
export function wakeControls() {
  if (player.classList.contains('idle')) {
    player.classList.remove('idle');
    updateTime();
  }
  clearTimeout(idleTimer);
  if (!video.paused) {
    idleTimer = setTimeout(() => {
      if (!video.paused) {
        player.classList.add('idle');
      }
    }, IDLE_MS);
  }
}

function fullscreenElement() {
  return document.fullscreenElement || document.webkitFullscreenElement || null;
}

export function toggleFullscreen() {
  if (fullscreenElement()) {
    (document.exitFullscreen || document.webkitExitFullscreen).call(document);
    return;
  }
  const enter = player.requestFullscreen || player.webkitRequestFullscreen;
  if (enter) {
    const attempt = enter.call(player);
    if (attempt && attempt.catch) {
      attempt.catch((error) => console.warn('fullscreen refused:', error));
    }
  }
}

// Wires the controls to the element and shows its state; the player takes the keyboard focus.
export function startControls() {
  video.addEventListener('click', togglePlay);
  video.addEventListener('dblclick', toggleFullscreen);
  playButton.addEventListener('click', togglePlay);
  muteButton.addEventListener('click', toggleMute);
  fullscreenButton.addEventListener('click', toggleFullscreen);
  volumeBar.addEventListener('input', () => setVolume(Number(volumeBar.value)));
  speedList.addEventListener('change', () => setRate(Number(speedList.value)));
  seekBar.addEventListener('input', () => {
    dragging = true;
    updateTime();
  });
  seekBar.addEventListener('change', () => {
    dragging = false;
    seekTo(Number(seekBar.value));
    updateTime();
  });
  // A control that keeps the focus would take Space and the arrows for itself next time.
  document.getElementById('controls').addEventListener('click', (event) => {
    if (event.target !== speedList) {
      player.focus();
    }
  });
  speedList.addEventListener('change', () => player.focus());
  player.addEventListener('mousemove', wakeControls);

  video.addEventListener('timeupdate', () => {
    // Hidden controls need no new text: they are brought up to date when they show again.
    if (!player.classList.contains('idle')) {
      updateTime();
    }
  });
  video.addEventListener('durationchange', updateTime);
  video.addEventListener('emptied', updateTime);
  video.addEventListener('pause', () => {
    updatePlayButton();
    wakeControls();
  });
  video.addEventListener('play', () => {
    updatePlayButton();
    wakeControls();
  });
  video.addEventListener('volumechange', updateVolume);
  // Settings the host applies for a new file may leave the element as it was (no volumechange)
  // while whether its mute is the viewer's own changes: the hint is looked at anew as it loads.
  video.addEventListener('loadstart', updateVolume);
  unmuteHint.addEventListener('click', () => {
    restoreSound();
    player.focus();
  });
  document.addEventListener('fullscreenchange', () => {
    fullscreenButton.textContent = fullscreenElement() ? '退出全屏' : '全屏';
  });
  video.addEventListener('ratechange', updateSpeed);

  updateTime();
  updatePlayButton();
  updateVolume();
  player.focus();
}
