// The player page: plays one media name at a time from the local server.
//
// Contract with the desktop program:
// - window.playMovie(name[, startSeconds]) plays the media registered under that name, from
//   startSeconds (decimal text) when given; a start within RESTART_NEAR_END_S of the end plays from
//   the beginning. window.stop() ends playback.
// - window.applySettings(json) applies stored settings: {"volume": 0-1, "muted": bool, "rate": one
//   of SPEEDS, "name": the file's name to show}; every key is optional.
// - Through window.external.onJsFuncClick, when the host provides it, the page sends "ready" once
//   it can take playMovie; "position:<seconds>" at least every 5 s while playing and at once on
//   pause, seek, stop and end; "settings:<json>" when the viewer changes volume, mute or speed.
// Opened as player.html#<name> the page plays that name by itself.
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
// Playback speeds offered, slowest first.
const SPEEDS = [0.5, 0.75, 1, 1.25, 1.5, 1.75, 2];
// Steps of the seek and volume keys.
const SHORT_SEEK_S = 5;
const LONG_SEEK_S = 10;
const VOLUME_STEP = 0.05;
// Position reports while playing come at least this often (the contract allows 5 s).
const POSITION_PERIOD_MS = 4000;
// A resume point this close to the end starts the media from the beginning instead.
const RESTART_NEAR_END_S = 10;
// The controls and the pointer leave after this long without a move while playing.
const IDLE_MS = 2500;
// Longest file name shown, in characters.
const MAX_NAME_CHARS = 500;
// Media arriving this far ahead of the play position is passed to the player in pieces of at
// least BATCH_BYTES.
const BATCH_AHEAD_S = 2;
const BATCH_BYTES = 256 * 1024;

const player = document.getElementById('player');
const video = document.getElementById('video');
const message = document.getElementById('message');
const title = document.getElementById('title');
const seekBar = document.getElementById('seek');
const playButton = document.getElementById('play');
const timeText = document.getElementById('time');
const muteButton = document.getElementById('mute');
const volumeBar = document.getElementById('volume');
const speedList = document.getElementById('speed');
const fullscreenButton = document.getElementById('fullscreen');

// Bumped by every playMovie and stop; work that finds it changed belongs to an old playback.
let generation = 0;
// Undoes the current playback (destroys the player, aborts requests, drops listeners).
let teardown = null;
// Seeks the current playback exactly; video.currentTime until a playback says otherwise.
let seekMedia = (seconds) => {
  video.currentTime = seconds;
};
// Where a relative seek by `delta` from `from` may land on a keyframe, or null for the exact time.
let keyframeNear = (from, delta) => null;
// What the viewer chose; the element follows it (an autoplay refusal may mute it for a while).
const settings = {
  volume: 1,
  muted: false,
  rate: 1
};
// When the last position report went out (performance.now()).
let lastPositionReport = -Infinity;
// True while the viewer drags the seek bar, so that playback does not move it under the pointer.
let dragging = false;
let idleTimer = 0;

muteStallJumper(video);
if (window.mpegts) {
  // Keep the console to warnings and errors.
  Object.assign(
      mpegts.LoggingControl, {enableVerbose: false, enableDebug: false, enableInfo: false});
}
const workerReady = startWorker();

function tellHost(text) {
  const host = window.external;
  if (host && typeof host.onJsFuncClick === 'function') {
    host.onJsFuncClick(text);
  }
}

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

// ---- Time, position and settings ----------------------------------------------------------

function knownDuration() { return Number.isFinite(video.duration) ? video.duration : 0; }

// "m:ss" under an hour, "h:mm:ss" from an hour on.
function formatTime(seconds) {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

// Where a start point really starts: from the beginning when it lies near the end.
function startPoint(requested, duration) {
  if (!(requested > 0)) {
    return 0;
  }
  if (duration > 0 && requested >= duration - RESTART_NEAR_END_S) {
    return 0;
  }
  return requested;
}

// Parses the start argument of playMovie: decimal seconds as text; anything else is 0.
function parseStart(text) {
  if (text === undefined || text === null) {
    return 0;
  }
  const trimmed = String(text).trim();
  if (!/^\d{1,9}(\.\d{0,6})?$/.test(trimmed)) {
    return 0;
  }
  return Number(trimmed);
}

// Seconds buffered from the play position on without a gap.
function secondsBuffered() {
  const now = video.currentTime;
  const ranges = video.buffered;
  for (let i = 0; i < ranges.length; i += 1) {
    if (ranges.start(i) <= now + 0.1 && now < ranges.end(i)) {
      return ranges.end(i) - now;
    }
  }
  return 0;
}

function hasMedia() { return video.readyState >= HTMLMediaElement.HAVE_METADATA; }

function reportPosition() {
  if (!hasMedia()) {
    return;
  }
  lastPositionReport = performance.now();
  tellHost('position:' + Number(video.currentTime.toFixed(3)));
}

function reportSettings() { tellHost('settings:' + JSON.stringify(settings)); }

function applyToElement() {
  video.volume = settings.volume;
  video.muted = settings.muted;
  // The default rate survives the reset of a new source.
  video.defaultPlaybackRate = settings.rate;
  video.playbackRate = settings.rate;
}

function setVolume(volume) {
  settings.volume = Math.round(Math.min(1, Math.max(0, volume)) * 100) / 100;
  settings.muted = false;
  applyToElement();
  reportSettings();
}

function toggleMute() {
  // Unmuting a video that an autoplay refusal muted is what the viewer means too.
  settings.muted = !video.muted;
  applyToElement();
  reportSettings();
}

function setRate(rate) {
  if (!SPEEDS.includes(rate)) {
    return;
  }
  settings.rate = rate;
  applyToElement();
  reportSettings();
}

function stepRate(direction) {
  const index = SPEEDS.indexOf(settings.rate);
  const next = SPEEDS[Math.min(SPEEDS.length - 1, Math.max(0, index + direction))];
  if (next !== settings.rate) {
    setRate(next);
  }
}

// Takes the stored settings from the host; values out of range are ignored one by one.
function applySettings(json) {
  let given;
  try {
    given = JSON.parse(String(json));
  } catch (error) {
    return;
  }
  if (!given || typeof given !== 'object') {
    return;
  }
  if (typeof given.volume === 'number' && given.volume >= 0 && given.volume <= 1) {
    settings.volume = given.volume;
  }
  if (typeof given.muted === 'boolean') {
    settings.muted = given.muted;
  }
  if (typeof given.rate === 'number' && SPEEDS.includes(given.rate)) {
    settings.rate = given.rate;
  }
  if (typeof given.name === 'string') {
    const name = given.name.slice(0, MAX_NAME_CHARS);
    title.textContent = name;
    title.hidden = name === '';
    document.title = name === '' ? '播放器' : name;
  }
  applyToElement();
}

// ---- Seeking and playing ------------------------------------------------------------------

// Seeks so that the first frame shown is the one at `seconds`.
function seekTo(seconds) {
  if (!hasMedia()) {
    return;
  }
  const duration = knownDuration();
  const target = Math.max(0, duration > 0 ? Math.min(seconds, duration) : seconds);
  seekMedia(target);
  updateTime();
}

// Relative seeks (arrow keys, j and l) land on a keyframe near the new time where the media has
// one: the first frame after such a seek needs no decoding up to it and, beyond what has arrived,
// the fewest bytes of the paced stream, so the key answers several times sooner.
function seekBy(seconds) {
  const from = video.currentTime;
  const landing = keyframeNear(from, seconds);
  seekTo(landing === null ? from + seconds : landing);
}

function togglePlay() {
  if (!video.currentSrc && !video.src) {
    return;
  }
  if (video.paused || video.ended) {
    startPlaying();
  } else {
    video.pause();
  }
}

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

// Seeking as the element does it by itself, for media it plays and between playbacks.
function seekPlainly() {
  seekMedia = (seconds) => {
    video.currentTime = seconds;
  };
  keyframeNear = () => null;
}

function stopPlayback() {
  reportPosition();
  generation += 1;
  if (teardown) {
    const undo = teardown;
    teardown = null;
    undo();
  }
  seekPlainly();
  video.pause();
  if (video.hasAttribute('src')) {
    video.removeAttribute('src');
    video.load();
  }
  clearError();
  updateTime();
}

async function play(name, start) {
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
    playFlv(url, {response, reader, head}, probe, start);
  } else {
    probe.abort();
    playNative(url, start);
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

// Starts playback at `start` once the duration is known (a start near the end restarts).
function startWhenKnown(start, seek) {
  if (!(start > 0)) {
    startPlaying();
    return () => {};
  }
  const onMetadata = () => {
    const from = startPoint(start, knownDuration());
    if (from > 0) {
      seek(from);
    }
    startPlaying();
  };
  video.addEventListener('loadedmetadata', onMetadata, {once: true});
  return () => video.removeEventListener('loadedmetadata', onMetadata);
}

function playFlv(url, prefetched, probe, start) {
  if (!window.mpegts || !mpegts.isSupported()) {
    probe.abort();
    showError();
    return;
  }
  const mine = generation;
  let pending = prefetched;
  const Loader = FlvSeekLoader.createFlvSeekLoader(mpegts, {
    fetch: (...args) => fetch(...args),
    // The probe's answer is the start of the stream; handing it over saves a request.
    takePrefetched: (from) => {
      const taken = from === 0 ? pending : null;
      pending = null;
      return taken;
    },
    // Well ahead of the play position the stream arrives in pieces of a quarter megabyte: a
    // few appends a second instead of a hundred.
    batchBytes: () => (secondsBuffered() > BATCH_AHEAD_S ? BATCH_BYTES : 0),
  });
  const flv = mpegts.createPlayer({type: 'flv', isLive: false, url}, {
    enableStashBuffer: false,
    customLoader: Loader,
    // Bounded memory on long media: a minute ahead of the play position is loaded (the stream
    // pauses there and goes on when half a minute is left), and what lies more than a minute
    // behind is dropped (down to half a minute). The seek keys' steps stay inside that window.
    // With the player library's defaults (three minutes each way) a 3 Mbit/s file keeps up to
    // about 90 MB more media in memory.
    autoCleanupSourceBuffer: true,
    autoCleanupMaxBackwardDuration: 60,
    autoCleanupMinBackwardDuration: 30,
    lazyLoad: true,
    lazyLoadMaxDuration: 60,
    lazyLoadRecoverDuration: 30,
    // Seeks keep the asked time: the element decodes from the keyframe before it and shows the
    // frame at the target first, instead of jumping back to the keyframe.
    accurateSeek: true,
    // Nobody reads the statistics; a timer a minute apart instead of every 0.6 s.
    statisticsInfoReportInterval: 60000,
  });
  const onError = (type, detail) => {
    // Flash-era codecs (H.263, VP6) are beyond Media Source, but the engine itself may play the
    // file; where it cannot either, playNative shows the error text.
    if (detail === mpegts.ErrorDetails.MEDIA_CODEC_UNSUPPORTED && mine === generation) {
      const resumeAt = hasMedia() ? video.currentTime : start;
      undo();
      playNative(url, resumeAt);
      return;
    }
    showError();
  };
  const onElementError = () => showError();
  flv.on(mpegts.Events.ERROR, onError);
  video.addEventListener('error', onElementError);
  let dropStart = () => {};
  const undo = () => {
    if (teardown === undo) {
      teardown = null;
    }
    dropStart();
    video.removeEventListener('error', onElementError);
    flv.off(mpegts.Events.ERROR, onError);
    flv.destroy();
    probe.abort();
    seekPlainly();
  };
  teardown = undo;
  // mpegts.js seeks at once through its own API; a plain currentTime change would wait for the
  // seek bar to settle first.
  seekMedia = (seconds) => {
    flv.currentTime = seconds;
  };
  keyframeNear = (from, delta) => FlvSeekLoader.keyframeLanding(
      FlvSeekLoader.knownKeyframes(flv), from, delta, knownDuration());
  // An FLV without its own keyframe index seeks with the one the server builds.
  FlvSeekLoader.enableIndexedSeeking(flv, {fetch: (...args) => fetch(...args), url});
  flv.attachMediaElement(video);
  applyToElement();
  flv.load();
  dropStart = startWhenKnown(start, seekMedia);
}

function playNative(url, start) {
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
  // A new source cancels a play() made before it, so the source comes first.
  video.src = source;
  applyToElement();
  const dropStart = startWhenKnown(start, (seconds) => {
    video.currentTime = seconds;
  });
  teardown = () => {
    dropStart();
    video.removeEventListener('error', onError);
    video.removeEventListener('timeupdate', onProgress);
    video.removeEventListener('loadedmetadata', onReloaded);
  };
}

// ---- Fullscreen ---------------------------------------------------------------------------

function fullscreenElement() {
  return document.fullscreenElement || document.webkitFullscreenElement || null;
}

function toggleFullscreen() {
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

// ---- Controls -----------------------------------------------------------------------------

function updateTime() {
  const duration = knownDuration();
  const current = dragging ? Number(seekBar.value) : video.currentTime;
  // The total is rounded: a 45 s file whose last frame ends at 44.99 s is shown as 0:45.
  timeText.textContent = `${formatTime(current)} / ${formatTime(Math.round(duration))}`;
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
  muteButton.textContent = video.muted || video.volume === 0 ? '静音' : '声音';
  volumeBar.value = String(video.muted ? 0 : video.volume);
}

function updateSpeed() { speedList.value = String(video.playbackRate); }

// Shows the controls and the pointer, and hides them again after a while if playing.
function wakeControls() {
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

// Keys by KeyboardEvent.key; modifier combinations stay with the browser.
const KEYS = {
  ' ': togglePlay,
  'k': togglePlay,
  'ArrowLeft': () => seekBy(-SHORT_SEEK_S),
  'ArrowRight': () => seekBy(SHORT_SEEK_S),
  'j': () => seekBy(-LONG_SEEK_S),
  'l': () => seekBy(LONG_SEEK_S),
  'ArrowUp': () => setVolume(video.volume + VOLUME_STEP),
  'ArrowDown': () => setVolume(video.volume - VOLUME_STEP),
  'm': toggleMute,
  'f': toggleFullscreen,
  'Home': () => seekTo(0),
  'End': () => seekTo(knownDuration()),
  '>': () => stepRate(1),
  '<': () => stepRate(-1),
};

function onKey(event) {
  if (event.ctrlKey || event.altKey || event.metaKey || event.isComposing) {
    return;
  }
  let action = KEYS[event.key.length === 1 ? event.key.toLowerCase() : event.key];
  if (event.key === '>' || event.key === '<') {
    action = KEYS[event.key];
  } else if (/^[0-9]$/.test(event.key)) {
    const tenth = Number(event.key);
    action = () => seekTo(knownDuration() * tenth / 10);
  }
  if (!action) {
    return;
  }
  // The keys belong to the player, not to whatever control has the focus.
  event.preventDefault();
  event.stopPropagation();
  action();
  wakeControls();
}

window.addEventListener('keydown', onKey, true);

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
  if (!video.paused && performance.now() - lastPositionReport >= POSITION_PERIOD_MS) {
    reportPosition();
  }
});
video.addEventListener('durationchange', updateTime);
video.addEventListener('emptied', updateTime);
video.addEventListener('seeking', reportPosition);
video.addEventListener('pause', () => {
  reportPosition();
  updatePlayButton();
  wakeControls();
});
video.addEventListener('ended', reportPosition);
video.addEventListener('play', () => {
  updatePlayButton();
  wakeControls();
});
video.addEventListener('volumechange', updateVolume);
document.addEventListener('fullscreenchange', () => {
  fullscreenButton.textContent = fullscreenElement() ? '退出全屏' : '全屏';
});
video.addEventListener('ratechange', updateSpeed);

// Page functions called by the desktop program; they return nothing.
window.playMovie = function(name, startSeconds) {
  play(String(name), parseStart(startSeconds)).catch((error) => {
    console.error(error);
    showError();
  });
};
window.stop = function() {
  stopPlayback();
};
window.applySettings = function(json) {
  applySettings(json);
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

updateTime();
updatePlayButton();
updateVolume();
player.focus();
workerReady.then(() => {
  tellHost('ready');
  playFromHash();
  window.addEventListener('hashchange', playFromHash);
});
})();
