// The folder as a playlist: the list panel, the previous and next buttons and keys, and the
// file lengths the page learns. The desktop program hands the list in with
// window.setPlaylist(json) and plays what the page asks for with "play:<index>"; the page
// never plays a file of the list by itself.
import {HOST_MESSAGE} from './host-messages.js';
import {tellHost} from './host.js';
import {hasMedia, knownDuration, video} from './media-element.js';
import {autoNext, setAutoNext} from './settings.js';
import {formatLength} from './time-format.js';

// Longest list taken, in files; the program lists fewer.
const MAX_FILES = 5000;
// Longest file name shown, in characters.
const MAX_NAME_CHARS = 300;

const player = document.getElementById('player');
const panel = document.getElementById('playlist');
const entries = document.getElementById('playlist-entries');
const listButton = document.getElementById('list');
const previousButton = document.getElementById('previous');
const nextButton = document.getElementById('next');
const autoNextBox = document.getElementById('auto-next');

// The files of the folder ({name, duration, state, share}) and the one playing (-1: none).
let files = [];
let current = -1;
// The duration last told to the host, so that it hears each file's length once.
let reportedDuration = NaN;

// Share of a file at which it counts as watched, and the position under which it counts as not
// started, as the host reckons them.
const WATCHED_SHARE = 0.95;
const STARTED_AFTER_S = 1;

// Reads one file of the host's list; anything malformed becomes a file without known state.
function fileFrom(given) {
  const entry = given && typeof given === 'object' ? given : {};
  const share =
      typeof entry.share === 'number' && entry.share >= 0 && entry.share <= 1 ? entry.share : 0;
  return {
    name: typeof entry.name === 'string' ? entry.name.slice(0, MAX_NAME_CHARS) : '',
    duration: typeof entry.duration === 'number' && Number.isFinite(entry.duration) &&
            entry.duration > 0 ?
        entry.duration :
        null,
    state: ['new', 'started', 'watched'].includes(entry.state) ? entry.state : 'new',
    share,
  };
}

// The file playing as it stands now: its length and share from the element, which runs ahead
// of what the host last heard; the host's word until the element has played some of it.
function liveFile(file) {
  const duration = knownDuration();
  const position = video.currentTime;
  if (!hasMedia() || !(duration > 0) || position < STARTED_AFTER_S) {
    return file;
  }
  const share = Math.min(1, Math.max(0, position / duration));
  const state = video.ended || share >= WATCHED_SHARE ? 'watched' : 'started';
  return {...file, duration, state, share};
}

function entryFor(index) {
  const file = index === current ? liveFile(files[index]) : files[index];
  const item = document.createElement('li');
  item.className = `entry ${file.state}` + (index === current ? ' current' : '');
  item.dataset.index = String(index);
  const name = document.createElement('span');
  name.className = 'name';
  name.textContent = file.name;
  name.title = file.name;
  const length = document.createElement('span');
  length.className = 'length';
  length.textContent = file.duration === null ? '' : formatLength(file.duration);
  const state = document.createElement('span');
  state.className = 'state';
  if (file.state === 'watched') {
    state.textContent = '已看完';
  } else if (file.state === 'started') {
    const percent = Math.floor(file.share * 100);
    const bar = document.createElement('span');
    bar.className = 'bar';
    bar.style.width = `${percent}%`;
    const track = document.createElement('span');
    track.className = 'progress';
    track.append(bar);
    state.append(track, ` ${percent}%`);
  }
  item.append(name, length, state);
  return item;
}

// Brings the entry of the file playing up to date while the list shows.
function refreshCurrent() {
  const shown = entries.children[current];
  if (panel.hidden || !shown) {
    return;
  }
  const fresh = entryFor(current);
  // The entry itself stays, with any other class it has: only its state and text change.
  for (const state of ['new', 'started', 'watched']) {
    shown.classList.toggle(state, fresh.classList.contains(state));
  }
  if (fresh.textContent !== shown.textContent) {
    shown.replaceChildren(...fresh.childNodes);
  }
}

function render() {
  entries.replaceChildren();
  files.forEach((file, index) => entries.append(entryFor(index)));
  previousButton.disabled = current <= 0;
  nextButton.disabled = current < 0 || current + 1 >= files.length;
  listButton.hidden = files.length === 0;
  previousButton.hidden = files.length < 2;
  nextButton.hidden = files.length < 2;
}

// Asks the host to play file index of the list; nothing happens outside the list.
export function playIndex(index) {
  if (Number.isInteger(index) && index >= 0 && index < files.length) {
    tellHost(HOST_MESSAGE.play + index);
  }
}

// The file after the one playing, or null at the end of the list.
export function nextFile() {
  return current >= 0 && current + 1 < files.length ? {index: current + 1, ...files[current + 1]} :
                                                      null;
}

export function playNext() {
  if (nextFile()) {
    playIndex(current + 1);
  }
}

export function playPrevious() {
  if (current > 0) {
    playIndex(current - 1);
  }
}

export function toggleList() {
  panel.hidden = !panel.hidden;
  if (!panel.hidden) {
    render();
  }
  autoNextBox.checked = autoNext();
  player.classList.toggle('listing', !panel.hidden);
  // The panel's entries never keep the focus: the player's keys stay the player's.
  player.focus();
}

// Takes the host's list: {"current": index, "files": [{"name", "duration", "state", "share"}]}.
export function setPlaylist(json) {
  let given;
  try {
    given = JSON.parse(String(json));
  } catch (error) {
    return;
  }
  if (!given || typeof given !== 'object' || !Array.isArray(given.files)) {
    return;
  }
  files = given.files.slice(0, MAX_FILES).map(fileFrom);
  current = Number.isInteger(given.current) && given.current >= 0 && given.current < files.length ?
      given.current :
      -1;
  render();
}

export function startPlaylist() {
  entries.addEventListener('click', (event) => {
    const item = event.target.closest('li.entry');
    if (item) {
      playIndex(Number(item.dataset.index));
    }
    player.focus();
  });
  listButton.addEventListener('click', toggleList);
  autoNextBox.addEventListener('change', () => {
    setAutoNext(autoNextBox.checked);
    player.focus();
  });
  previousButton.addEventListener('click', playPrevious);
  nextButton.addEventListener('click', playNext);
  // Each file's length, once known, goes to the host for the list's next showing.
  video.addEventListener('durationchange', () => {
    const duration = video.duration;
    if (Number.isFinite(duration) && duration > 0 && duration !== reportedDuration) {
      reportedDuration = duration;
      tellHost(HOST_MESSAGE.duration + Number(duration.toFixed(3)));
    }
  });
  video.addEventListener('emptied', () => {
    reportedDuration = NaN;
  });
  for (const event of ['timeupdate', 'durationchange', 'ended', 'seeked', 'emptied']) {
    video.addEventListener(event, refreshCurrent);
  }
  window.setPlaylist = function(json) { setPlaylist(json); };
  render();
}
