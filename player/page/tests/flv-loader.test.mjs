// The media loader against scripted server answers: offsets, the dropped FLV header, cuts.
import assert from 'node:assert/strict';
import {createRequire} from 'node:module';
import {describe, it} from 'node:test';

const require = createRequire(import.meta.url);
const {createFlvSeekLoader, mediaRequestUrl, FLV_SEEK_HEADER_BYTES} = require('../flv-loader.js');

// The parts of mpegts.js's loader interface the loader relies on.
const LoaderStatus = {
  kIdle: 0,
  kConnecting: 1,
  kBuffering: 2,
  kError: 3,
  kComplete: 4
};
const LoaderErrors = {
  EXCEPTION: 'Exception',
  HTTP_STATUS_CODE_INVALID: 'HttpStatusCodeInvalid',
  EARLY_EOF: 'EarlyEof',
};
class BaseLoader {
  constructor(type) {
    this._type = type;
    this._status = LoaderStatus.kIdle;
    this._onContentLengthKnown = this._onDataArrival = this._onError = this._onComplete = null;
  }
  isWorking() {
    return this._status === LoaderStatus.kConnecting || this._status === LoaderStatus.kBuffering;
  }
  destroy() {
    this._status = LoaderStatus.kIdle;
    this._onContentLengthKnown = this._onDataArrival = this._onError = this._onComplete = null;
  }
  set onContentLengthKnown(f) { this._onContentLengthKnown = f; }
  set onDataArrival(f) { this._onDataArrival = f; }
  set onError(f) { this._onError = f; }
  set onComplete(f) { this._onComplete = f; }
}

const FLV_HEADER = Uint8Array.from([0x46, 0x4c, 0x56, 1, 1, 0, 0, 0, 9, 0, 0, 0, 9]);
const media = Uint8Array.from({length: 1000}, (_, i) => (i * 7) & 0xff);

// A server answer: `chunks` of the body, then the end, or an error after them when `cut`.
function answer(chunks, {length, cut = false, status = 200} = {}) {
  const total = chunks.reduce((n, c) => n + c.length, 0);
  const queue = [...chunks];
  // One piece per read, so an error comes only after the pieces before it were read.
  const body = new ReadableStream(
      {
        pull(controller) {
          if (queue.length) {
            controller.enqueue(queue.shift());
          } else if (cut) {
            controller.error(new TypeError('network error'));
          } else {
            controller.close();
          }
        },
      },
      {highWaterMark: 0});
  return new Response(body, {status, headers: {'Content-Length': String(length ?? total)}});
}

// What the server sends for the media from `from`: the FLV header first when from > 0.
function served(from) {
  const rest = media.subarray(from);
  if (from === 0) {
    return rest;
  }
  const out = new Uint8Array(FLV_HEADER.length + rest.length);
  out.set(FLV_HEADER);
  out.set(rest, FLV_HEADER.length);
  return out;
}

function split(bytes, size) {
  const parts = [];
  for (let i = 0; i < bytes.length; i += size) parts.push(bytes.slice(i, i + size));
  return parts;
}

// Runs one loader over scripted answers until it completes or fails.
function run(answers, {from = 0, prefetched = null, abortAfterChunks = null} = {}) {
  const requests = [];
  const events = {lengths: [], chunks: [], errors: [], completed: null, data: []};
  let pending = prefetched;
  const Loader = createFlvSeekLoader({BaseLoader, LoaderStatus, LoaderErrors}, {
    fetch: async (url) => {
      requests.push(url);
      return answers.shift()();
    },
    takePrefetched: () => {
      const taken = pending;
      pending = null;
      return taken;
    },
  });
  const loader = new Loader(null, {});
  return new Promise((resolve) => {
    const finish = () => setTimeout(() => resolve({events, requests, loader}), 20);
    loader.onContentLengthKnown = (n) => events.lengths.push(n);
    loader.onDataArrival = (chunk, byteStart, received) => {
      assert.ok(chunk instanceof ArrayBuffer);
      events.chunks.push([byteStart, chunk.byteLength, received]);
      events.data.push(new Uint8Array(chunk));
      if (abortAfterChunks !== null && events.chunks.length === abortAfterChunks) {
        loader.abort();
        finish();
      }
    };
    loader.onError = (type, info) => {
      events.errors.push([type, info.code]);
      finish();
    };
    loader.onComplete = (rangeFrom, rangeTo) => {
      events.completed = [rangeFrom, rangeTo];
      finish();
    };
    loader.open({url: '/player/ABC?start=0'}, {from, to: -1});
  });
}

function joined(parts) { return Buffer.concat(parts.map((p) => Buffer.from(p))); }

describe('FLV seek loader', () => {
  it('builds ?start= requests from the media URL', () => {
    assert.equal(mediaRequestUrl('/player/ABC', 0), '/player/ABC?start=0');
    assert.equal(mediaRequestUrl('/player/ABC?start=10&end=20', 4096), '/player/ABC?start=4096');
    assert.equal(mediaRequestUrl('ABC#x', 7.9), 'ABC?start=7');
  });

  for (const [from, chunkSize] of [
           [0, 100], [0, 1000], [500, 1], [500, 5], [500, 13], [500, 14], [999, 64]]) {
    it(`passes the media from ${from} in ${chunkSize}-byte pieces without the FLV header`,
       async () => {
         const {events, requests} =
             await run([() => answer(split(served(from), chunkSize))], {from});
         assert.deepEqual(requests, [`/player/ABC?start=${from}`]);
         assert.deepEqual(events.lengths, [media.length - from]);
         assert.deepEqual(joined(events.data), Buffer.from(media.subarray(from)));
         let next = from;
         for (const [byteStart, size, received] of events.chunks) {
           assert.equal(byteStart, next);
           next += size;
           assert.equal(received, next - from);
         }
         assert.deepEqual(events.completed, [from, media.length - 1]);
         assert.deepEqual(events.errors, []);
       });
  }

  it('reports a cut stream as an early end of file, after the bytes that did arrive', async () => {
    const {events} = await run(
        [() => answer([served(200).slice(0, 313)], {length: served(200).length, cut: true})],
        {from: 200});
    assert.deepEqual(joined(events.data), Buffer.from(media.subarray(200, 500)));
    assert.deepEqual(events.errors, [[LoaderErrors.EARLY_EOF, -1]]);
    assert.equal(events.completed, null);
  });

  it('reports a body shorter than announced as an early end of file', async () => {
    const {events} = await run([() => answer([media.slice(0, 600)], {length: media.length})]);
    assert.deepEqual(events.errors, [[LoaderErrors.EARLY_EOF, -1]]);
  });

  it('asks again when the stream is cut before its first media byte', async () => {
    const {events, requests} = await run(
        [
          () => answer([FLV_HEADER.slice(0, 6)], {length: served(300).length, cut: true}),
          () => answer([served(300)]),
        ],
        {from: 300});
    assert.deepEqual(requests, ['/player/ABC?start=300', '/player/ABC?start=300']);
    assert.deepEqual(joined(events.data), Buffer.from(media.subarray(300)));
    assert.deepEqual(events.completed, [300, media.length - 1]);
  });

  it('gives up asking again after a few cuts in a row', async () => {
    const cutEarly = () => answer([], {length: media.length, cut: true});
    const {events, requests} = await run([cutEarly, cutEarly, cutEarly, cutEarly]);
    assert.equal(requests.length, 4);
    assert.deepEqual(events.errors, [[LoaderErrors.EARLY_EOF, -1]]);
  });

  it('reports a refused request with its status', async () => {
    const {events} = await run([() => answer([Buffer.from('<html>404</html>')], {status: 404})]);
    assert.deepEqual(events.errors, [[LoaderErrors.HTTP_STATUS_CODE_INVALID, 404]]);
    assert.deepEqual(events.chunks, []);
  });

  it('reports a failed connection as an exception', async () => {
    const {events} = await run([() => Promise.reject(new TypeError('Failed to fetch'))]);
    assert.deepEqual(events.errors, [[LoaderErrors.EXCEPTION, -1]]);
  });

  it('reports nothing more once aborted', async () => {
    const {events, loader} =
        await run([() => answer(split(media, 100), {cut: true})], {abortAfterChunks: 2});
    assert.equal(events.chunks.length, 2);
    assert.deepEqual(events.errors, []);
    assert.equal(events.completed, null);
    assert.equal(loader.isWorking(), false);
  });

  it('continues a response that was already opened, after the bytes already read', async () => {
    const response = answer(split(media.subarray(10), 300), {length: media.length});
    const {events, requests} = await run([], {
      prefetched: {response, reader: response.body.getReader(), head: media.slice(0, 10)},
    });
    assert.deepEqual(requests, []);
    assert.deepEqual(events.lengths, [media.length]);
    assert.deepEqual(joined(events.data), Buffer.from(media));
    assert.deepEqual(events.completed, [0, media.length - 1]);
  });

  it('uses the 13-byte header length of the server', () => {
    assert.equal(FLV_SEEK_HEADER_BYTES, FLV_HEADER.length);
  });
});
