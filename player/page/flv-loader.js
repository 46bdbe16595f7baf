// Media loader for mpegts.js that speaks this player's server protocol.
//
// The server selects the first byte with "?start=<offset>" (it ignores Range headers) and answers
// every request with 200. For an offset above 0 it puts a 13-byte FLV file header before the media
// bytes, so a plain player would parse that header as a tag after each seek; this loader drops it.
// Any new connection to the server cuts the running stream; the loader reports that as an early end
// of file, and mpegts.js then reconnects at the next byte.
//
// mpegts.js seeks in an FLV only with the keyframe index of its onMetaData; without one a seek
// waits for the stream to get there. The server builds that index for any FLV ("?index"), and
// enableIndexedSeeking hands it to mpegts.js on the first seek that needs it.

// Length of the FLV file header the server sends before the media bytes of a seek.
export const FLV_SEEK_HEADER_BYTES = 13;

// Cuts in a row, before any media byte arrived, that the loader absorbs by asking again.
const MAX_SILENT_RETRIES = 3;

// Longest time bytes are held back to be passed on in one piece.
const HOLD_MS = 250;

// Status of the server's answer to a media request that starts in a part of a password-sealed
// file that fails its check: the file was damaged or altered. A missing media gets 404.
export const MEDIA_DAMAGED_STATUS = 422;

// URL of a media request starting at byte `offset` of the media at `url` (query dropped).
export function mediaRequestUrl(url, offset) {
  const base = String(url).split(/[?#]/, 1)[0];
  return base + '?start=' + Math.max(0, Math.floor(offset));
}

// URL of the keyframe index the server builds for the media at `url` (query dropped).
export function indexRequestUrl(url) { return String(url).split(/[?#]/, 1)[0] + '?index'; }

// Turns the server's {"times": [seconds], "positions": [byte offsets]} into the keyframes object of
// an onMetaData ({times, filepositions}); null when the reply is no usable index.
export function metadataKeyframes(reply) {
  const times = reply && reply.times;
  const positions = reply && reply.positions;
  if (!Array.isArray(times) || !Array.isArray(positions) || times.length !== positions.length ||
      times.length === 0) {
    return null;
  }
  for (let i = 0; i < times.length; i += 1) {
    const ordered = i === 0 || (times[i] >= times[i - 1] && positions[i] > positions[i - 1]);
    if (!Number.isFinite(times[i]) || times[i] < 0 || !Number.isSafeInteger(positions[i]) ||
        positions[i] < 0 || !ordered) {
      return null;
    }
  }
  // mpegts.js skips the first entry of a metadata index, where metadata tools list the decoder
  // configuration tag; the server lists pictures only, so its first keyframe stands in for that
  // tag.
  return {times: [times[0], ...times], filepositions: [positions[0], ...positions]};
}

// Sound format of an FLV audio tag that carries MP3 (AAC is 10).
export const FLV_MP3 = 2;
// Tags looked at for the first sound tag: metadata and the first pictures come before it.
const MAX_HEAD_TAGS = 64;

// Sound format of an FLV's audio as far as its first bytes `bytes` tell: the format of its first
// audio tag, null when the file header says it has no audio, no audio tag comes among the first
// MAX_HEAD_TAGS tags or the bytes are no FLV tags, undefined when they end before that is known.
export function flvAudioFormat(bytes) {
  if (!bytes || bytes.length < 9) {
    return undefined;
  }
  if (bytes[0] !== 0x46 || bytes[1] !== 0x4c || bytes[2] !== 0x56 || (bytes[4] & 0x04) === 0) {
    return null;
  }
  // The header's own length, then each tag: a 4-byte back-pointer, 11 bytes of header (type,
  // 24-bit size, ...) and the payload, whose first byte holds an audio tag's sound format.
  const dataOffset = ((bytes[5] << 24) >>> 0) + (bytes[6] << 16) + (bytes[7] << 8) + bytes[8];
  let at = dataOffset + 4;
  for (let tags = 0; tags < MAX_HEAD_TAGS; tags += 1) {
    if (at + 12 > bytes.length) {
      return undefined;
    }
    const type = bytes[at] & 0x1f;
    const size = (bytes[at + 1] << 16) + (bytes[at + 2] << 8) + bytes[at + 3];
    if (type === 8 && size > 0) {
      return bytes[at + 11] >> 4;
    }
    if (type !== 8 && type !== 9 && type !== 18) {
      return null;  // not a tag: damaged, or no FLV the player reads
    }
    at += 11 + size + 4;
  }
  return null;
}

// FLV tag times are 32 bits of milliseconds (24 bits and an extension byte) that a recording may
// start anywhere in and that wrap; the player reads them as signed 32-bit numbers and shows them
// less the time of the first tag it read (its base). A keyframe index, the file's or the
// server's, holds the tag times as they are. These two convert between the two timelines by
// differences taken modulo 2^32, so that neither 2^31 (where signed and unsigned readings part)
// nor 2^32 (where the times wrap) moves a seek by 24 or 49 days.
const TIME_WRAP_MS = 2 ** 32;

// Milliseconds in the player's timeline of the tag time `fileMs` (0 to 2^32, or beyond where a
// reader went on counting past a wrap), with the player's base `baseMs` (signed or unsigned);
// negative for a time before the base.
export function playerTimeMs(fileMs, baseMs) {
  let difference = (fileMs - baseMs) % TIME_WRAP_MS;
  if (difference < 0) {
    difference += TIME_WRAP_MS;
  }
  return difference >= TIME_WRAP_MS / 2 ? difference - TIME_WRAP_MS : difference;
}

// Tag time, 0 to 2^32 (exclusive), of `playerMs` in the player's timeline with base `baseMs`.
export function tagTimeMs(playerMs, baseMs) {
  const time = (baseMs + playerMs) % TIME_WRAP_MS;
  return time < 0 ? time + TIME_WRAP_MS : time;
}

// Where the tag time `tagMs` (0 to 2^32) stands in a keyframe index that starts at `startMs`:
// the server's index counts on past 2^32 where the tags wrap, so that its times grow with its
// positions, and the player looks a seek up in it by plain comparison. Times before the start by
// less than 2^31 ms stay before it.
export function indexTimeMs(tagMs, startMs) { return startMs + playerTimeMs(tagMs, startMs); }

// The first time of the keyframe index the player looks its seeks up in; null without one.
function indexStart(controller) {
  const info = controller && controller._mediaInfo;
  const segment = info && info.segments && info.segments[controller._currentSegmentIndex || 0];
  const index = (segment && segment.keyframesIndex) || (info && info.keyframesIndex);
  const first = index && Array.isArray(index.times) ? index.times[0] : null;
  return Number.isFinite(first) ? first : null;
}

// The base of an mpegts.js player's timeline: the time of the first tag it read (0 before that).
function timelineBase(controller) {
  const remuxer = controller && controller._remuxer;
  return remuxer && remuxer._dtsBaseInited && Number.isFinite(remuxer._dtsBase) ?
      remuxer._dtsBase :
      0;
}

// Makes an mpegts.js player seek in an FLV without its own keyframe index as if it had one. On the
// first seek beyond the buffered range (which restarts the stream anyway) it fetches the index,
// gives it to the demuxer as if onMetaData had carried it, and then seeks; later seeks use it
// directly. Files with their own index, and media the server has no index for, are left alone.
// Call it before attachMediaElement: the player binds its seek handler there.
// `options.fetch` is the fetch function, `options.url` the media URL.
export function enableIndexedSeeking(player, options) {
  const engine = player && player._player_engine;
  if (!engine || typeof engine._onRequiredUnbufferedSeek !== 'function') {
    return false;
  }
  const seekUnbuffered = engine._onRequiredUnbufferedSeek;
  const controllerOf = () => engine._transmuxer && engine._transmuxer._controller;
  let fetched = null;
  let target = 0;

  const needsIndex = (controller) => {
    const info = controller && controller._mediaInfo;
    return !!(
        info && info.hasKeyframesIndex === false && controller._demuxer &&
        typeof controller._demuxer._parseKeyframesIndex === 'function');
  };

  const install = (controller, keyframes) => {
    const demuxer = controller._demuxer;
    // The same parse as for onMetaData, so times and positions end up exactly as for a file with
    // its own index.
    const index = demuxer._parseKeyframesIndex(keyframes);
    if (demuxer._mediaInfo) {
      demuxer._mediaInfo.hasKeyframesIndex = true;
      demuxer._mediaInfo.keyframesIndex = index;
    }
    controller._mediaInfo.hasKeyframesIndex = true;
    for (const segment of controller._mediaInfo.segments || []) {
      if (segment) {
        segment.hasKeyframesIndex = true;
        segment.keyframesIndex = index;
      }
    }
  };

  const fetchIndex = () => options.fetch(indexRequestUrl(options.url), {cache: 'no-store'})
                               .then((response) => (response.ok ? response.json() : null))
                               .then(metadataKeyframes, () => null);

  // The player looks the target up in the keyframe index, which holds tag times: the target is
  // handed over as one, counted as the index counts.
  const seekInIndex = (self, milliseconds) => {
    const controller = controllerOf();
    const tag = tagTimeMs(milliseconds, timelineBase(controller));
    const start = indexStart(controller);
    seekUnbuffered.call(self, start === null ? tag : indexTimeMs(tag, start));
  };

  engine._onRequiredUnbufferedSeek = function(milliseconds) {
    const controller = controllerOf();
    if (fetched === 'done' || !needsIndex(controller)) {
      seekInIndex(this, milliseconds);
      return;
    }
    target = milliseconds;
    if (fetched) {
      return;  // the index is on its way; the seek goes to the latest target once it is in
    }
    // The index request ends the running stream; paused, the transmuxer does not reconnect.
    this._transmuxer.pause();
    fetched = fetchIndex().then((keyframes) => {
      fetched = 'done';
      const current = controllerOf();
      if (!current || !this._mse_controller) {
        return;  // the player was destroyed meanwhile
      }
      if (keyframes && needsIndex(current)) {
        install(current, keyframes);
      }
      seekInIndex(this, target);
      // Without an index the seek above leaves the transmuxer as it was; loading goes on.
      this._transmuxer.resume();
    });
  };
  return true;
}

// Presentation times, in seconds, of the keyframes an mpegts.js player knows of: those of the
// media buffered so far and those in its keyframe index (the file's own or the server's, once
// installed). The index holds decoding times as tag times (see playerTimeMs); a keyframe shows
// later by its composition offset, which is taken from the buffered keyframes (one encoder writes
// one offset). A seek to the decoding time itself would ask for the last frame before the
// keyframe, which some engines decode from the keyframe before. Empty when the player keeps them
// elsewhere.
export function knownKeyframes(player) {
  const engine = player && player._player_engine;
  const controller = engine && engine._transmuxer && engine._transmuxer._controller;
  const info = controller && controller._mediaInfo;
  // The controller keeps the index of a media in its segment's info; one of its own is kept too.
  const indexes = info ? [info, ...(info.segments || [])].map((i) => i && i.keyframesIndex) : [];
  const handler = engine && engine._seeking_handler;
  const list = handler && handler._idr_sample_list && handler._idr_sample_list._list;
  const buffered = Array.isArray(list) ? list : [];
  const last = buffered.at(-1);
  const offset = last && last.pts >= last.dts ? last.pts - last.dts : 0;
  const times = buffered.map((sample) => sample.pts / 1000);
  const base = timelineBase(controller);
  for (const index of indexes) {
    if (index && Array.isArray(index.times)) {
      for (const ms of index.times) {
        times.push((playerTimeMs(ms, base) + offset) / 1000);
      }
    }
  }
  return times.filter(Number.isFinite).sort((a, b) => a - b);
}

// Where a relative seek by `delta` seconds from `from` lands when it may land on a keyframe (which
// needs no decoding up to the target and, beyond the buffered range, the fewest bytes): the
// keyframe nearest to from + delta, if one lies within half the step of it, so the seek still goes
// most of the way and in its direction. Null when no keyframe qualifies or the step passes either
// end of the media (0 to `duration`); the seek then goes to the exact time.
export function keyframeLanding(keyframes, from, delta, duration) {
  const target = from + delta;
  if (!Number.isFinite(target) || delta === 0 || target < 0 ||
      (duration > 0 && target > duration)) {
    return null;
  }
  const tolerance = Math.abs(delta) / 2;
  let best = null;
  for (const time of keyframes) {
    const distance = Math.abs(time - target);
    if (distance <= tolerance && (best === null || distance < Math.abs(best - target))) {
      best = time;
    }
  }
  return best;
}

// Makes the loader class. `base` holds mpegts.js's BaseLoader, LoaderStatus and LoaderErrors;
// `options.fetch` is the fetch function; `options.takePrefetched(from)` may hand over a response
// already opened for offset `from`, as {response, reader, head} (head: bytes already read);
// `options.batchBytes()` tells, at each arrival, the smallest piece to pass on (0: pass on at
// once).
export function createFlvSeekLoader(base, options) {
  const {BaseLoader, LoaderStatus, LoaderErrors} = base;
  const fetchMedia = options.fetch;
  const takePrefetched = options.takePrefetched || (() => null);
  const batchBytes = options.batchBytes || (() => 0);

  return class FlvSeekLoader extends BaseLoader {
    // Same signature as mpegts.js's own loaders; the seek handler is not used.
    constructor(seekHandler, config) {
      super('flv-seek-loader');
      this._config = config;
      this._needStash = false;
      this._controller = null;
      this._reader = null;
      this._aborted = false;
      this._range = {from: 0, to: -1};
      this._skip = 0;
      this._mediaLength = null;
      this._responded = false;
      this._received = 0;
      this._retries = 0;
      this._held = [];
      this._heldBytes = 0;
      this._heldTimer = 0;
    }

    // Stops any transfer and drops the callbacks.
    destroy() {
      if (this.isWorking()) {
        this.abort();
      }
      super.destroy();
    }

    // Requests the media from `range.from` to the end.
    open(dataSource, range) {
      this._dropHeld();
      this._dataSource = dataSource;
      this._range = range;
      this._skip = range.from > 0 ? FLV_SEEK_HEADER_BYTES : 0;
      this._received = 0;
      this._mediaLength = null;
      this._responded = false;
      this._reader = null;
      this._controller = null;
      this._aborted = false;
      this._status = LoaderStatus.kConnecting;

      const prefetched = takePrefetched(range.from);
      let opened;
      if (prefetched) {
        opened = Promise.resolve(prefetched);
      } else {
        this._controller = new AbortController();
        opened = fetchMedia(mediaRequestUrl(dataSource.url, range.from), {
                   cache: 'no-store',
                   signal: this._controller.signal,
                 }).then((response) => ({response, reader: null, head: null}));
      }
      opened.then((p) => this._start(p), (error) => this._fail(error));
    }

    // Ends the transfer without reporting an error. Bytes held back are dropped: the player
    // resumes after the last byte it was given.
    abort() {
      this._aborted = true;
      this._dropHeld();
      if (this._reader) {
        this._reader.cancel().catch(() => {});
      }
      if (this._controller) {
        this._controller.abort();
      }
      if (this.isWorking()) {
        this._status = LoaderStatus.kComplete;
      }
    }

    _start({response, reader, head}) {
      if (this._aborted) {
        (reader || response.body)?.cancel().catch(() => {});
        return;
      }
      if (!response.ok) {
        response.body?.cancel().catch(() => {});
        this._report(LoaderErrors.HTTP_STATUS_CODE_INVALID, response.status, response.statusText);
        return;
      }
      this._responded = true;
      const announced = parseInt(response.headers.get('Content-Length'), 10);
      if (Number.isFinite(announced) && announced >= this._skip) {
        this._mediaLength = announced - this._skip;
        if (this._mediaLength > 0 && this._onContentLengthKnown) {
          this._onContentLengthKnown(this._mediaLength);
        }
      }
      this._reader = reader || response.body.getReader();
      if (head && head.byteLength > 0) {
        this._deliver(head);
      }
      this._pump();
    }

    async _pump() {
      try {
        for (;;) {
          const {done, value} = await this._reader.read();
          if (this._aborted) {
            return;
          }
          if (done) {
            break;
          }
          this._collect(value);
        }
      } catch (error) {
        this._fail(error);
        return;
      }
      this._releaseHeld();
      if (this._mediaLength !== null && this._received < this._mediaLength) {
        this._report(LoaderErrors.EARLY_EOF, -1, 'stream ended early');
        return;
      }
      this._complete();
    }

    // Passes bytes on at once near the play position; well ahead of it, in pieces of at least
    // batchBytes() bytes (or after HOLD_MS), since every piece costs the player a remux and the
    // engine an append, which compete with seeks and drawing for the page's thread.
    _collect(bytes) {
      const batch = batchBytes();
      if (batch <= 0 && this._heldBytes === 0) {
        this._deliver(bytes);
        return;
      }
      this._held.push(bytes);
      this._heldBytes += bytes.byteLength;
      if (this._heldBytes >= batch) {
        this._releaseHeld();
      } else if (!this._heldTimer) {
        this._heldTimer = setTimeout(() => this._releaseHeld(), HOLD_MS);
      }
    }

    _releaseHeld() {
      clearTimeout(this._heldTimer);
      this._heldTimer = 0;
      if (this._heldBytes === 0 || this._aborted) {
        return;
      }
      const joined = new Uint8Array(this._heldBytes);
      let at = 0;
      for (const piece of this._held) {
        joined.set(piece, at);
        at += piece.byteLength;
      }
      this._held = [];
      this._heldBytes = 0;
      this._deliver(joined);
    }

    _dropHeld() {
      clearTimeout(this._heldTimer);
      this._heldTimer = 0;
      this._held = [];
      this._heldBytes = 0;
    }

    _deliver(bytes) {
      let chunk = bytes;
      if (this._skip > 0) {
        const dropped = Math.min(this._skip, chunk.byteLength);
        this._skip -= dropped;
        chunk = chunk.subarray(dropped);
      }
      if (chunk.byteLength === 0 || this._aborted) {
        return;
      }
      this._status = LoaderStatus.kBuffering;
      this._retries = 0;
      const byteStart = this._range.from + this._received;
      this._received += chunk.byteLength;
      if (this._onDataArrival) {
        // mpegts.js wants an ArrayBuffer of exactly this chunk.
        const data = chunk.buffer.slice(chunk.byteOffset, chunk.byteOffset + chunk.byteLength);
        this._onDataArrival(data, byteStart, this._received);
      }
    }

    _fail(error) {
      if (this._aborted) {
        return;
      }
      // What did arrive counts: the player reconnects after its last byte.
      this._releaseHeld();
      if (this._mediaLength !== null && this._received >= this._mediaLength) {
        this._complete();
        return;
      }
      // A cut before the first byte is retried here: mpegts.js would reconnect at the byte after
      // the last one it saw, which after a seek is the start of the file.
      if (this._responded && this._received === 0 && this._retries < MAX_SILENT_RETRIES) {
        this._retries += 1;
        this.open(this._dataSource, this._range);
        return;
      }
      // Once the server has answered, a broken body is a cut connection: report an early end
      // of file, which mpegts.js recovers by reconnecting at the next byte.
      const type = this._responded ? LoaderErrors.EARLY_EOF : LoaderErrors.EXCEPTION;
      this._report(type, -1, String(error && error.message));
    }

    _complete() {
      this._status = LoaderStatus.kComplete;
      if (this._onComplete) {
        this._onComplete(this._range.from, this._range.from + this._received - 1);
      }
    }

    _report(type, code, msg) {
      this._status = LoaderStatus.kError;
      if (this._onError) {
        this._onError(type, {code, msg});
      }
    }
  };
}
