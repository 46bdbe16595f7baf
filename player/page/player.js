// The player page: plays one media name at a time from the local server.
//
// Contract with the desktop program: window.playMovie(name) plays the media registered under
// that name, window.stop() ends playback, and once the page can take playMovie it sends "ready"
// through window.external.onJsFuncClick when the host provides it. Opened as player.html#<name>
// the page plays that name by itself.
//
// Every request reaches the server on a new connection, and each new connection cuts the stream
// that is running; so the page loads all its files before playing, and plays one stream at a time.
(function() {
'use strict';

const ERROR_TEXT = '无法播放该视频';
// Longest wait for the service worker before playback goes on without it.
const WORKER_WAIT_MS = 3000;
// Network errors of the video element repaired in a row before the page gives up.
const MAX_RECOVERIES = 3;
// Attempts to open a media whose stream was cut before its first bytes arrived.
const MAX_PROBES = 3;

const video = document.getElementById('video');
const message = document.getElementById('message');

// Bumped by every playMovie and stop; work that finds it changed belongs to an old playback.
let generation = 0;
// Undoes the current playback (destroys the player, aborts requests, drops listeners).
let teardown = null;

muteStallJumper(video);
if (window.mpegts) {
  // Keep the console to warnings and errors.
  Object.assign(
      mpegts.LoggingControl, {enableVerbose: false, enableDebug: false, enableInfo: false});
}
const workerReady = startWorker();

function showError() {
  message.textContent = ERROR_TEXT;
  message.hidden = false;
}

function clearError() {
  message.hidden = true;
  message.textContent = '';
}

// mpegts.js listens to 'progress' and 'stalled' to jump over a stuck start; on the desktop
// program's engine that jump froze the web process now and then, and playback starts fine
// without it. The page itself needs neither event.
function muteStallJumper(element) {
  const add = element.addEventListener.bind(element);
  element.addEventListener = function(type, listener, options) {
    if (type === 'progress' || type === 'stalled') {
      return;
    }
    add(type, listener, options);
  };
}

// Registers sw.js and waits until it controls the page: its installation and update check
// open connections, which must not cut a stream that is already playing.
async function startWorker() {
  if (!('serviceWorker' in navigator)) {
    return;
  }
  try {
    await navigator.serviceWorker.register('sw.js', {scope: './'});
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => {
        navigator.serviceWorker.addEventListener('controllerchange', resolve, {once: true});
        setTimeout(resolve, WORKER_WAIT_MS);
      });
    }
  } catch (error) {
    // Without the worker, media still plays; only seeks in plain MP4 lose their help.
    console.warn('service worker unavailable:', error);
  }
}

function mediaUrl(name) { return encodeURIComponent(name); }

function startPlaying() {
  const attempt = video.play();
  if (attempt && attempt.catch) {
    attempt.catch((error) => {
      // Browsers may refuse to start sound without a click; start muted rather than not at all.
      if (error && error.name === 'NotAllowedError' && !video.muted) {
        video.muted = true;
        video.play().catch(() => {});
      }
    });
  }
}

function stopPlayback() {
  generation += 1;
  if (teardown) {
    const undo = teardown;
    teardown = null;
    undo();
  }
  video.pause();
  if (video.hasAttribute('src')) {
    video.removeAttribute('src');
    video.load();
  }
  clearError();
}

async function play(name) {
  stopPlayback();
  const mine = generation;
  await workerReady;
  if (mine !== generation) {
    return;
  }

  // The first answer tells the kind of media: FLV goes through Media Source, anything else
  // to the video element. F4V and protected MP4 arrive labelled as FLV, so the bytes decide.
  const probe = new AbortController();
  teardown = () => probe.abort();
  const url = mediaUrl(name);
  let opened;
  try {
    opened = await openMedia(url, probe.signal);
  } catch (error) {
    if (mine === generation) {
      showError();
    }
    return;
  }
  if (mine !== generation) {
    return;
  }
  const {response, reader, head} = opened;
  if (!response.ok) {
    probe.abort();
    showError();
    return;
  }
  if (head && isFlv(head)) {
    playFlv(url, {response, reader, head}, probe);
  } else {
    probe.abort();
    playNative(url);
  }
}

// Opens the media from its first byte. For media labelled FLV the first bytes are read too;
// a cut before they arrive (any other request cuts the stream) is answered by asking again.
async function openMedia(url, signal) {
  for (let attempt = 1;; attempt += 1) {
    const response =
        await fetch(FlvSeekLoader.mediaRequestUrl(url, 0), {cache: 'no-store', signal});
    if (!response.ok || !(response.headers.get('Content-Type') || '').startsWith('video/x-flv')) {
      return {response, reader: null, head: null};
    }
    const reader = response.body.getReader();
    try {
      return {response, reader, head: await readHead(reader)};
    } catch (error) {
      if (signal.aborted || attempt >= MAX_PROBES) {
        throw error;
      }
    }
  }
}

// Reads until the three signature bytes are in (or the media ends).
async function readHead(reader) {
  let head = new Uint8Array(0);
  while (head.length < 3) {
    const {done, value} = await reader.read();
    if (done) {
      break;
    }
    const joined = new Uint8Array(head.length + value.length);
    joined.set(head);
    joined.set(value, head.length);
    head = joined;
  }
  return head;
}

function isFlv(bytes) {
  return bytes.length >= 3 && bytes[0] === 0x46 && bytes[1] === 0x4c && bytes[2] === 0x56;
}

function playFlv(url, prefetched, probe) {
  if (!window.mpegts || !mpegts.isSupported()) {
    probe.abort();
    showError();
    return;
  }
  let pending = prefetched;
  const Loader = FlvSeekLoader.createFlvSeekLoader(mpegts, {
    fetch: (...args) => fetch(...args),
    // The probe's answer is the start of the stream; handing it over saves a request.
    takePrefetched: (from) => {
      const taken = from === 0 ? pending : null;
      pending = null;
      return taken;
    },
  });
  const player = mpegts.createPlayer(
      {type: 'flv', isLive: false, url},
      // Bounded memory on long media: drop what lies well behind the play position.
      {enableStashBuffer: false, customLoader: Loader, autoCleanupSourceBuffer: true});
  const onError = () => showError();
  player.on(mpegts.Events.ERROR, onError);
  video.addEventListener('error', onError);
  teardown = () => {
    video.removeEventListener('error', onError);
    player.off(mpegts.Events.ERROR, onError);
    player.destroy();
    probe.abort();
  };
  player.attachMediaElement(video);
  player.load();
  startPlaying();
}

function playNative(url) {
  const source = FlvSeekLoader.mediaRequestUrl(url, 0);
  let recoveries = 0;
  let resumeAt = 0;
  let resumePlaying = true;

  // A cut stream leaves the element with a network error; setting the source again and
  // restoring the position carries on from where it broke.
  const onError = () => {
    const error = video.error;
    if (!error || error.code !== MediaError.MEDIA_ERR_NETWORK || recoveries >= MAX_RECOVERIES) {
      showError();
      return;
    }
    recoveries += 1;
    resumeAt = video.currentTime;
    resumePlaying = !video.paused;
    video.src = source;
    video.addEventListener('loadedmetadata', onReloaded, {once: true});
  };
  const onReloaded = () => {
    if (resumeAt > 0) {
      video.currentTime = resumeAt;
    }
    if (resumePlaying) {
      startPlaying();
    }
  };
  const onProgress = () => {
    if (video.currentTime > resumeAt + 1) {
      recoveries = 0;
    }
  };
  video.addEventListener('error', onError);
  video.addEventListener('timeupdate', onProgress);
  teardown = () => {
    video.removeEventListener('error', onError);
    video.removeEventListener('timeupdate', onProgress);
    video.removeEventListener('loadedmetadata', onReloaded);
  };
  video.src = source;
  startPlaying();
}

// Page functions called by the desktop program; they return nothing.
window.playMovie = function(name) {
  play(String(name)).catch((error) => {
    console.error(error);
    showError();
  });
};
window.stop = function() {
  stopPlayback();
};

function playFromHash() {
  let name = location.hash.slice(1);
  try {
    name = decodeURIComponent(name);
  } catch (error) {
    // Not percent-encoded text: take the name as it stands.
  }
  if (name) {
    window.playMovie(name);
  }
}

workerReady.then(() => {
  const host = window.external;
  if (host && typeof host.onJsFuncClick === 'function') {
    host.onJsFuncClick('ready');
  }
  playFromHash();
  window.addEventListener('hashchange', playFromHash);
});
})();
