// "继续观看": before anything plays, the files played last that still exist (the host leaves
// out missing ones), each with its folder and progress; a click asks the host to resume it
// with "resume:<index>", and so do the keys 1 to 8. The host hands the list in with
// window.showRecent(json).
import {HOST_MESSAGE} from './host-messages.js';
import {tellHost} from './host.js';
import {video} from './media-element.js';

// Files shown at most; the host sends no more.
const MAX_SHOWN = 8;
// Longest name or folder shown, in characters.
const MAX_TEXT_CHARS = 300;

const player = document.getElementById('player');
const box = document.getElementById('recent');
const list = document.getElementById('recent-entries');

let shown = 0;

function text(value) { return typeof value === 'string' ? value.slice(0, MAX_TEXT_CHARS) : ''; }

// Takes [{"name", "folder", "state", "share"}]; shows the box while nothing plays.
export function showRecent(json) {
  let given;
  try {
    given = JSON.parse(String(json));
  } catch (error) {
    return;
  }
  if (!Array.isArray(given)) {
    return;
  }
  list.replaceChildren();
  const entries = given.slice(0, MAX_SHOWN);
  entries.forEach((entry, index) => {
    const file = entry && typeof entry === 'object' ? entry : {};
    const item = document.createElement('li');
    item.className = 'entry';
    item.dataset.index = String(index);
    const name = document.createElement('span');
    name.className = 'name';
    name.textContent = text(file.name);
    const folder = document.createElement('span');
    folder.className = 'folder';
    folder.textContent = text(file.folder);
    const state = document.createElement('span');
    state.className = 'state';
    const share =
        typeof file.share === 'number' && file.share >= 0 && file.share <= 1 ? file.share : 0;
    if (file.state === 'watched') {
      state.textContent = '已看完';
    } else if (file.state === 'started') {
      state.textContent = `${Math.floor(share * 100)}%`;
    }
    const key = document.createElement('kbd');
    key.textContent = String(index + 1);
    item.append(key, name, folder, state);
    list.append(item);
  });
  shown = entries.length;
  box.hidden = shown === 0 || video.hasAttribute('src');
  // The keys 1 to 8 are the player's from the moment the box shows.
  if (!box.hidden) {
    player.focus();
  }
}

export function hideRecent() { box.hidden = true; }

export function startRecent() {
  list.addEventListener('click', (event) => {
    const item = event.target.closest('li.entry');
    const index = item ? Number(item.dataset.index) : -1;
    if (Number.isInteger(index) && index >= 0 && index < shown) {
      tellHost(HOST_MESSAGE.resume + index);
    }
    player.focus();
  });
  // While the box shows, nothing plays and the digit keys seek nothing: 1 to 8 pick a file.
  window.addEventListener('keydown', (event) => {
    const index = Number(event.key) - 1;
    if (box.hidden || event.ctrlKey || event.altKey || event.metaKey ||
        !/^[1-8]$/.test(event.key) || index >= shown) {
      return;
    }
    event.preventDefault();
    tellHost(HOST_MESSAGE.resume + index);
  }, true);
  // The box belongs to the time before playback: the first media takes its place.
  video.addEventListener('loadstart', hideRecent);
  window.showRecent = function(json) { showRecent(json); };
}
