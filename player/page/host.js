// What the page tells the desktop program through window.external.onJsFuncClick, when the host
// provides it: "ready", the play position and the viewer's settings.
import {HOST_MESSAGE} from './host-messages.js';
import {hasMedia, video} from './media-element.js';

// Position reports while playing come at least this often (the contract allows 5 s).
const POSITION_PERIOD_MS = 4000;

// When the last position report went out (performance.now()).
let lastPositionReport = -Infinity;

// True when the page runs inside the desktop program, which takes its messages.
export function hasHost() {
  const host = window.external;
  return !!host && typeof host.onJsFuncClick === 'function';
}

export function tellHost(text) {
  if (hasHost()) {
    window.external.onJsFuncClick(text);
  }
}

export function reportPosition() {
  if (!hasMedia()) {
    return;
  }
  lastPositionReport = performance.now();
  tellHost(HOST_MESSAGE.position + Number(video.currentTime.toFixed(3)));
}

export function reportSettings(settings) {
  tellHost(HOST_MESSAGE.settings + JSON.stringify(settings));
}

// Reports the position while playing, and at once on seek, pause and end.
export function startPositionReports() {
  video.addEventListener('timeupdate', () => {
    if (!video.paused && performance.now() - lastPositionReport >= POSITION_PERIOD_MS) {
      reportPosition();
    }
  });
  video.addEventListener('seeking', reportPosition);
  video.addEventListener('pause', reportPosition);
  video.addEventListener('ended', reportPosition);
}
