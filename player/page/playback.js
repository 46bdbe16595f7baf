// One playback at a time: opening a media name, telling FLV from the rest by its first bytes,
// and undoing the playback that runs before the next one starts.
import {FLV_MP3, flvAudioFormat, MEDIA_DAMAGED_STATUS, mediaRequestUrl} from './flv-loader.js';
import {canPlayFlv, playFlv} from './flv-playback.js';
import {openFragmented, playFragmented} from './fragmented-playback.js';
import {reportPosition} from './host.js';
import {workersGone} from './leftover-workers.js';
import {seekPlainly, video} from './media-element.js';
import {CAUSES, clearError, showError} from './message.js';
import {announcedTracks, headSuffices, mp4Tracks, unplayableReason} from './mp4-codecs.js';
import {playNative} from './native-playback.js';
import {loadSubtitles} from './subtitles.js';

// Attempts to open a media whose stream was cut before its first bytes arrived.
const MAX_PROBES = 3;
// Most of an FLV's first bytes read to find the format of its sound (a keyframe index in its
// metadata may come before the first sound tag).
const FLV_HEAD_BYTES = 512 * 1024;

// Bumped by every play and stop; work that finds it changed belongs to an old playback.
let generation = 0;
// Undoes the current playback (destroys the player, aborts requests, drops listeners).
let teardown = null;

// Parses the start argument of playMovie: decimal seconds as text; anything else is 0.
export function parseStart(text) {
  if (text === undefined || text === null) {
    return 0;
  }
  const trimmed = String(text).trim();
  if (!/^\d{1,9}(\.\d{0,6})?$/.test(trimmed)) {
    return 0;
  }
  return Number(trimmed);
}

function mediaUrl(name) { return encodeURIComponent(name); }

export function stopPlayback() {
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
}

// Plays the media registered under `name` from `start` seconds.
export async function play(name, start) {
  stopPlayback();
  const mine = generation;
  await workersGone;
  if (mine !== generation) {
    return;
  }
  // The subtitle tracks come first: the media's own request would be cut by theirs.
  await loadSubtitles(name, () => mine === generation);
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
      showError(CAUSES.cut);
    }
    return;
  }
  if (mine !== generation) {
    return;
  }
  const {response, reader, head} = opened;
  // The server answers a media it cannot open with 404, and a sealed file damaged at its
  // start with a status of its own.
  if (!response.ok) {
    probe.abort();
    showError(response.status === MEDIA_DAMAGED_STATUS ? CAUSES.corrupted : CAUSES.missing);
    return;
  }
  if (!head || !isFlv(head)) {
    // The server names the video codec of MP4 and F4V whose movie box may lie beyond the head.
    const announced = announcedTracks(response.headers.get('X-Video-Codec'));
    let bytes = head;
    let reason = null;
    if (announced) {
      reason = unplayableReason(announced, (type) => video.canPlayType(type));
    } else if (head && isIsoMedia(head)) {
      ({reason, bytes} = await codecProblem(reader, head));
    }
    const fragmented = !reason && bytes && isIsoMedia(bytes) ?
        await openFragmented(url, reader, bytes, probe.signal) :
        null;
    probe.abort();
    if (mine !== generation) {
      return;
    }
    if (reason) {
      showError(reason);
      return;
    }
    if (fragmented && fragmented.index) {
      teardown = playFragmented(url, fragmented, start);
      return;
    }
    // The engine reads a fragmented file forwards only and cannot go to a time it has not read:
    // without an index, such a file plays from its start.
    teardown = playNative(url, fragmented ? 0 : start, {
      knownContainer: !head || isIsoMedia(head),
      isCurrent: () => mine === generation,
    });
  } else if (!canPlayFlv()) {
    probe.abort();
    showError(CAUSES.codec);
  } else {
    // This engine's Media Source takes MP3 but never plays it (the position creeps or stands,
    // with nothing said); where the engine plays FLV itself, an FLV with MP3 sound goes there.
    const known = await readFlvAudioFormat(reader, head);
    if (mine !== generation) {
      probe.abort();
      return;
    }
    if (known.format === FLV_MP3 && video.canPlayType('video/x-flv') !== '') {
      probe.abort();
      teardown = playNative(url, start, {isCurrent: () => mine === generation});
      return;
    }
    teardown = playFlv(url, {response, reader, head: known.head}, probe, start, {
      isCurrent: () => mine === generation,
      fallBack: (resumeAt) => {
        teardown = playNative(url, resumeAt, {isCurrent: () => mine === generation});
      },
    });
  }
}

// Opens the media from its first byte. For media labelled FLV the first bytes are read too;
// a cut before they arrive (any other request cuts the stream) is answered by asking again.
async function openMedia(url, signal) {
  for (let attempt = 1;; attempt += 1) {
    const response = await fetch(mediaRequestUrl(url, 0), {cache: 'no-store', signal});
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

// Why the engine cannot show the MP4 or F4V whose first bytes are `head`, read on from `reader`
// until its movie box is in (when it comes first): {reason (null when it can, or when that is
// not known), bytes (all that was read)}. A picture the engine cannot decode would otherwise stay
// black or frozen under the sound.
async function codecProblem(reader, head) {
  // A cut probe says nothing of the codecs; the element finds out for itself.
  const bytes = await readOnUntil(reader, head, headSuffices);
  return {reason: unplayableReason(mp4Tracks(bytes), (type) => video.canPlayType(type)), bytes};
}

// All of `head` and what `reader` gives after it, until `enough(bytes)` holds or the media
// ends; a cut stream ends the reading with what came in.
async function readOnUntil(reader, head, enough) {
  let bytes = head;
  try {
    while (!enough(bytes)) {
      const {done, value} = await reader.read();
      if (done) {
        break;
      }
      const joined = new Uint8Array(bytes.length + value.length);
      joined.set(bytes);
      joined.set(value, bytes.length);
      bytes = joined;
    }
  } catch (error) {
    // What came in is all there is to go by.
  }
  return bytes;
}

// Reads on from `reader` after the FLV's first bytes `head` until the format of its sound is
// known (or FLV_HEAD_BYTES are in, or the media ends): {format (see flvAudioFormat), head (all
// that was read)}. A cut stream says nothing of the format; the player finds out for itself.
async function readFlvAudioFormat(reader, head) {
  // On a cut, the loader meets the same cut and reconnects.
  const bytes = await readOnUntil(
      reader, head, (read) => flvAudioFormat(read) !== undefined || read.length >= FLV_HEAD_BYTES);
  return {format: flvAudioFormat(bytes), head: bytes};
}

// Reads until the signature bytes of FLV and MP4 are in (or the media ends).
async function readHead(reader) {
  let head = new Uint8Array(0);
  while (head.length < 8) {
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

// True when the bytes open with the box an MP4 or F4V file starts with.
function isIsoMedia(bytes) {
  return bytes.length >= 8 && String.fromCharCode(...bytes.subarray(4, 8)) === 'ftyp';
}
