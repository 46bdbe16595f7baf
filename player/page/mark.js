// The buyer's mark: the licence's label and code over the picture of a licensed lesson, faint,
// moving to a new place every few seconds, so that a recording of the screen names the licence
// it came from. It lies above the subtitles and below the controls, inside the element that
// goes fullscreen. Nothing the viewer can reach hides it: no key, menu or setting touches it,
// and when anything removes it, restyles it or hides it, it is drawn again (at once on a change
// to it or to its parent, and by a check of its computed style every second for changes that
// come through a style sheet).

import {markFontSize, markPlace} from './mark-place.js';

// Bounds of the settings, as a licence may carry them.
const OPACITY = [15, 80];
const SIZE = [3, 12];
const INTERVAL = [2, 15];
const DEFAULTS = {opacity: 40, size: 5, interval: 6};
const MAX_LABEL = 256;
// The widest the mark may be, as a share of the view: a long label is drawn smaller.
const MAX_WIDTH_SHARE = 0.9;
const CHECK_MS = 1000;

const player = document.getElementById('player');
const controls = document.getElementById('controls');

let mark = null;  // {label, code, opacity, size, interval}
let element = null;
let style = '';
let step = 0;
let moveTimer = 0;
let checkTimer = 0;
let observer = null;

function within([low, high], value, fallback) {
  const number = Number(value);
  return Number.isFinite(number) ? Math.min(high, Math.max(low, Math.round(number))) : fallback;
}

// The mark the host asked for, or null for none (a file with no buyer to name).
function parse(json) {
  let value = json;
  if (typeof json === 'string') {
    if (json === '' || json === 'null') {
      return null;
    }
    try {
      value = JSON.parse(json);
    } catch (error) {
      console.warn('setMark: not JSON');
      return null;
    }
  }
  if (!value || typeof value !== 'object') {
    return null;
  }
  const label = typeof value.label === 'string' ? value.label.slice(0, MAX_LABEL) : '';
  const code = typeof value.code === 'string' ? value.code.slice(0, 32) : '';
  if (!label && !code) {
    return null;
  }
  return {
    label,
    code,
    opacity: within(OPACITY, value.opacity, DEFAULTS.opacity),
    size: within(SIZE, value.size, DEFAULTS.size),
    interval: within(INTERVAL, value.interval, DEFAULTS.interval),
  };
}

function text() {
  return [mark.label, mark.code].filter(Boolean).join('\n');
}

// Every property that could hide it, set inline and important, which no style sheet overrides.
function styleText(fontSize, left, top) {
  const rules = {
    'position': 'absolute',
    'display': 'block',
    'visibility': 'visible',
    'opacity': String(mark.opacity / 100),
    'left': `${left}px`,
    'top': `${top}px`,
    'right': 'auto',
    'bottom': 'auto',
    'width': 'auto',
    'height': 'auto',
    'max-width': 'none',
    'max-height': 'none',
    'margin': '0',
    'padding': '0.1em 0.3em',
    'transform': 'none',
    'filter': 'none',
    'clip-path': 'none',
    'mask': 'none',
    'overflow': 'visible',
    'z-index': 'auto',
    'font-size': `${fontSize}px`,
    'font-family': '"WenQuanYi Micro Hei", "Noto Sans CJK SC", sans-serif',
    'font-weight': 'bold',
    'line-height': '1.2',
    'letter-spacing': '0.05em',
    'white-space': 'pre',
    'text-align': 'left',
    'color': '#fff',
    // The outline keeps it readable on a white frame as on a black one.
    'text-shadow': '0 0 2px #000, 1px 1px 2px #000, -1px -1px 2px #000',
    'pointer-events': 'none',
    'user-select': 'none',
  };
  return Object.entries(rules).map(([name, value]) => `${name}: ${value} !important;`).join(' ');
}

function applyStyle(fontSize, left, top) {
  style = styleText(fontSize, left, top);
  element.setAttribute('style', style);
}

// Sizes the mark for the view and puts it at the current step's place.
function place() {
  const view = {width: player.clientWidth, height: player.clientHeight};
  let fontSize = markFontSize(view.height, mark.size);
  applyStyle(fontSize, 0, 0);
  const wide = element.offsetWidth;
  if (wide > view.width * MAX_WIDTH_SHARE && wide > 0) {
    fontSize = Math.max(6, Math.floor((fontSize * view.width * MAX_WIDTH_SHARE) / wide));
    applyStyle(fontSize, 0, 0);
  }
  const {left, top} = markPlace(step, view, {width: element.offsetWidth, height: element.offsetHeight});
  applyStyle(fontSize, left, top);
}

function intact() {
  return (
    element !== null && element.parentNode === player && element.getAttribute('style') === style &&
    element.textContent === text() && element.childElementCount === 0 &&
    element.getAttribute('hidden') === null);
}

function shown() {
  const computed = getComputedStyle(element);
  return (
    computed.display !== 'none' && computed.visibility === 'visible' &&
    Math.abs(Number(computed.opacity) - mark.opacity / 100) < 0.01 && element.offsetWidth > 0 &&
    element.offsetHeight > 0);
}

// A new element each time: one that was tampered with may carry more than can be seen.
function draw() {
  observer.disconnect();
  element?.remove();
  element = document.createElement('div');
  element.id = 'mark';
  element.setAttribute('aria-hidden', 'true');
  element.textContent = text();
  player.insertBefore(element, controls.parentNode === player ? controls : null);
  place();
  observer.observe(player, {childList: true});
  observer.observe(element, {attributes: true, childList: true, characterData: true, subtree: true});
}

function check() {
  if (mark && (!intact() || !shown())) {
    draw();
  }
}

function clear() {
  clearInterval(moveTimer);
  clearInterval(checkTimer);
  moveTimer = 0;
  checkTimer = 0;
  observer?.disconnect();
  element?.remove();
  element = null;
  mark = null;
}

// Shows the mark json describes ({"label", "code", "opacity", "size", "interval"}; null, empty
// or absent for none), replacing any mark shown.
export function setMark(json) {
  clear();
  mark = parse(json);
  if (!mark) {
    return;
  }
  observer = observer || new MutationObserver(() => {
    if (mark && !intact()) {
      draw();
    }
  });
  step = Math.floor(Math.random() * 4096);
  draw();
  moveTimer = setInterval(() => {
    step += 1;
    if (intact()) {
      observer.disconnect();
      place();
      observer.observe(player, {childList: true});
      observer.observe(element, {attributes: true, childList: true, characterData: true, subtree: true});
    } else {
      draw();
    }
  }, mark.interval * 1000);
  checkTimer = setInterval(check, CHECK_MS);
}

export function startMark() {
  const replace = () => {
    if (mark) {
      draw();
    }
  };
  window.addEventListener('resize', replace);
  document.addEventListener('fullscreenchange', replace);
  document.addEventListener('webkitfullscreenchange', replace);
}
