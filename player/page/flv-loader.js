// Media loader for mpegts.js that speaks this player's server protocol.
//
// The server selects the first byte with "?start=<offset>" (it ignores Range headers) and answers
// every request with 200. For an offset above 0 it puts a 13-byte FLV file header before the media
// bytes, so a plain player would parse that header as a tag after each seek; this loader drops it.
// Any new connection to the server cuts the running stream; the loader reports that as an early end
// of file, and mpegts.js then reconnects at the next byte.
(function(root) {
'use strict';

// Length of the FLV file header the server sends before the media bytes of a seek.
const FLV_SEEK_HEADER_BYTES = 13;

// Cuts in a row, before any media byte arrived, that the loader absorbs by asking again.
const MAX_SILENT_RETRIES = 3;

// URL of a media request starting at byte `offset` of the media at `url` (query dropped).
function mediaRequestUrl(url, offset) {
  const base = String(url).split(/[?#]/, 1)[0];
  return base + '?start=' + Math.max(0, Math.floor(offset));
}

// Makes the loader class. `base` holds mpegts.js's BaseLoader, LoaderStatus and LoaderErrors;
// `options.fetch` is the fetch function; `options.takePrefetched(from)` may hand over a response
// already opened for offset `from`, as {response, reader, head} (head: bytes already read).
function createFlvSeekLoader(base, options) {
  const {BaseLoader, LoaderStatus, LoaderErrors} = base;
  const fetchMedia = options.fetch;
  const takePrefetched = options.takePrefetched || (() => null);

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

    // Ends the transfer without reporting an error.
    abort() {
      this._aborted = true;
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
          this._deliver(value);
        }
      } catch (error) {
        this._fail(error);
        return;
      }
      if (this._mediaLength !== null && this._received < this._mediaLength) {
        this._report(LoaderErrors.EARLY_EOF, -1, 'stream ended early');
        return;
      }
      this._complete();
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

const api = {
  FLV_SEEK_HEADER_BYTES,
  mediaRequestUrl,
  createFlvSeekLoader
};
if (typeof module === 'object' && module.exports) {
  module.exports = api;
} else {
  root.FlvSeekLoader = api;
}
})(typeof self !== 'undefined' ? self : globalThis);
