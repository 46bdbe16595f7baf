// A file the viewer has not given its password for: its name and that it needs one, where the
// picture would be, with a button that asks the host for the password again ("unlock"). Enter,
// Space, k and the play button ask too while it shows, since there is nothing to play; the
// other keys (n, p, i) and the list stay the player's, so the rest of the course is within
// reach. The host shows it with window.showLocked(name); the next media takes its place.
import {HOST_MESSAGE} from './host-messages.js';
import {tellHost} from './host.js';
import {video} from './media-element.js';
import {hideRecent} from './recent.js';

// Longest name shown, in characters.
const MAX_NAME_CHARS = 300;
// The keys that ask for the password, by KeyboardEvent.key.
const ASK_KEYS = new Set([' ', 'Enter', 'k', 'K']);

const player = document.getElementById('player');
const box = document.getElementById('locked');
const nameLine = document.getElementById('locked-name');
const askButton = document.getElementById('locked-ask');

export function isLocked() { return !box.hidden; }

export function showLocked(name) {
  nameLine.textContent = String(name).slice(0, MAX_NAME_CHARS);
  hideRecent();
  box.hidden = false;
  player.focus();
}

export function hideLocked() { box.hidden = true; }

function askAgain(event) {
  event.preventDefault();
  event.stopImmediatePropagation();
  player.focus();
  tellHost(HOST_MESSAGE.unlock);
}

export function startLocked() {
  askButton.addEventListener('click', askAgain);
  // Registered before the player's keys, which would toggle a video that is not there. A key
  // held down asks once.
  window.addEventListener('keydown', (event) => {
    if (!isLocked() || event.ctrlKey || event.altKey || event.metaKey || event.isComposing ||
        !ASK_KEYS.has(event.key)) {
      return;
    }
    if (event.repeat) {
      event.preventDefault();
      event.stopImmediatePropagation();
      return;
    }
    askAgain(event);
  }, true);
  // The play button's click, caught on its way down to the button.
  document.getElementById('controls').addEventListener('click', (event) => {
    if (isLocked() && event.target.closest('#play')) {
      askAgain(event);
    }
  }, true);
  video.addEventListener('loadstart', hideLocked);
  window.showLocked = function(name) { showLocked(name); };
}
