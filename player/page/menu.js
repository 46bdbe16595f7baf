// The player's own right-click menu, in place of the engine's, whose media entries would lay the
// engine's controls over the page's: open a file, this machine's 机器码 and about (asked of the
// desktop program), full screen, and the speeds.
import {player, toggleFullscreen} from './controls.js';
import {hasHost, tellHost} from './host.js';
import {video} from './media-element.js';
import {setRate, SPEEDS} from './settings.js';

// Longest time from a press outside the open menu to its click.
const CLICK_WAIT_MS = 1000;

const menu = document.getElementById('menu');
const speeds = document.getElementById('menu-speeds');
const fullscreenItem = menu.querySelector('[data-command="fullscreen"]');

function isOpen() { return !menu.hidden; }

function closeMenu() { menu.hidden = true; }

// Opens the menu at the pointer, inside the window.
function openMenu(x, y) {
  const inFullscreen = !!(document.fullscreenElement || document.webkitFullscreenElement);
  fullscreenItem.textContent = inFullscreen ? '退出全屏' : '全屏';
  for (const item of speeds.children) {
    item.setAttribute('aria-checked', String(Number(item.dataset.rate) === video.playbackRate));
  }
  // Opening a file or an address and the about box are the program's; a page on its own leaves them out.
  for (const item of menu.querySelectorAll(
    '[data-command="open"], [data-command="openurl"], [data-command="machinecode"], ' +
        '[data-command="about"]',
  )) {
    item.hidden = !hasHost();
  }
  menu.hidden = false;
  menu.style.left = `${Math.max(0, Math.min(x, window.innerWidth - menu.offsetWidth))}px`;
  menu.style.top = `${Math.max(0, Math.min(y, window.innerHeight - menu.offsetHeight))}px`;
}

function onChoice(event) {
  const item = event.target.closest('button');
  if (!item) {
    return;
  }
  closeMenu();
  player.focus();
  if (item.dataset.rate) {
    setRate(Number(item.dataset.rate));
  } else if (item.dataset.command === 'fullscreen') {
    toggleFullscreen();
  } else if (item.dataset.command) {
    tellHost(item.dataset.command);
  }
}

export function startMenu() {
  for (const rate of SPEEDS) {
    const item = document.createElement('button');
    item.type = 'button';
    item.tabIndex = -1;
    item.setAttribute('role', 'menuitemradio');
    item.dataset.rate = String(rate);
    item.textContent = `${rate}×`;
    speeds.append(item);
  }
  document.addEventListener('contextmenu', (event) => {
    event.preventDefault();
    openMenu(event.clientX, event.clientY);
  });
  menu.addEventListener('click', onChoice);
  // A press outside closes the menu and does nothing else: the click that follows it would
  // otherwise pause the video or press a control.
  document.addEventListener('pointerdown', (event) => {
    if (!isOpen() || menu.contains(event.target) || event.button === 2) {
      return;
    }
    closeMenu();
    event.preventDefault();
    const swallow = (click) => {
      click.preventDefault();
      click.stopPropagation();
    };
    window.addEventListener('click', swallow, {capture: true, once: true});
    // A press that ends in no click (a drag) leaves no trap for a later one.
    setTimeout(() => window.removeEventListener('click', swallow, true), CLICK_WAIT_MS);
  }, true);
  window.addEventListener('keydown', closeMenu, true);
  window.addEventListener('blur', closeMenu);
}
