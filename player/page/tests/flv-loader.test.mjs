// The media loader against scripted server answers: offsets, the dropped FLV header, cuts.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {
  createFlvSeekLoader,
  mediaRequestUrl,
  indexRequestUrl,
  metadataKeyframes,
  enableIndexedSeeking,
  knownKeyframes,
  keyframeLanding,
  FLV_SEEK_HEADER_BYTES,
  FLV_MP3,
  flvAudioFormat,
  indexTimeMs,
  playerTimeMs,
  tagTimeMs,
} from '../flv-loader.js';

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
function run(answers, {from = 0, prefetched = null, abortAfterChunks = null, batch = 0} = {}) {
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
    batchBytes: () => batch,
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
    // Offsets of media past 2 GiB and 4 GiB go out as exact decimal integers.
    assert.equal(mediaRequestUrl('/player/ABC', 3000000000), '/player/ABC?start=3000000000');
    assert.equal(mediaRequestUrl('/player/ABC', 4500000000.5), '/player/ABC?start=4500000000');
    assert.equal(
        mediaRequestUrl('/player/ABC', Number.MAX_SAFE_INTEGER),
        '/player/ABC?start=9007199254740991');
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

  it('well ahead of playback, passes the stream on in joined pieces, the rest at its end',
     async () => {
       const {events} = await run([() => answer(split(served(0), 100))], {batch: 300});
       assert.deepEqual(events.chunks.map(([, size]) => size), [300, 300, 300, 100]);
       assert.deepEqual(joined(events.data), Buffer.from(media));
       assert.deepEqual(events.completed, [0, media.length - 1]);
     });

  it('passes on the bytes it holds before reporting a cut, and drops them when aborted',
     async () => {
       const cut = await run(
           [() => answer(split(media.slice(0, 250), 50), {length: media.length, cut: true})],
           {batch: 1000});
       assert.deepEqual(joined(cut.events.data), Buffer.from(media.subarray(0, 250)));
       assert.deepEqual(cut.events.errors, [[LoaderErrors.EARLY_EOF, -1]]);

       const aborted =
           await run([() => answer(split(media, 100))], {batch: 300, abortAfterChunks: 1});
       assert.deepEqual(aborted.events.chunks, [[0, 300, 300]]);
     });

  it('passes on what it holds after a while when the stream stalls', async () => {
    // 100 bytes, then nothing for longer than the loader holds bytes back, then the rest.
    let pulls = 0;
    const body = new ReadableStream(
        {
          async pull(controller) {
            pulls += 1;
            if (pulls === 1) {
              controller.enqueue(media.slice(0, 100));
            } else if (pulls === 2) {
              await new Promise((resolve) => setTimeout(resolve, 800));
              controller.enqueue(media.slice(100));
            } else {
              controller.close();
            }
          },
        },
        {highWaterMark: 0});
    const {events} = await run(
        [() => new Response(body, {headers: {'Content-Length': String(media.length)}})],
        {batch: 300});
    assert.deepEqual(events.chunks.map(([, size]) => size), [100, 900]);
    assert.deepEqual(joined(events.data), Buffer.from(media));
  });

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

// The parts of an mpegts.js player that indexed seeking touches: the engine's unbuffered seek, the
// transmuxer's pause and resume, the controller's media info and the demuxer's index parse.
function fakePlayer({ownIndex = false} = {}) {
  const calls = [];
  const demuxer = {
    _mediaInfo: {hasKeyframesIndex: ownIndex},
    _parseKeyframesIndex: (k) =>
        ({times: k.times.slice(1).map((t) => t * 1000), filepositions: k.filepositions.slice(1)}),
  };
  const segment = {hasKeyframesIndex: ownIndex, keyframesIndex: null};
  const controller = {
    _mediaInfo: {hasKeyframesIndex: ownIndex, segments: [segment]},
    _demuxer: demuxer
  };
  const engine = {
    _mse_controller: {},
    _transmuxer: {
      _controller: controller,
      pause: () => calls.push('pause'),
      resume: () => calls.push('resume'),
    },
    _onRequiredUnbufferedSeek(
        ms) { calls.push(`seek ${ms} ${controller._mediaInfo.hasKeyframesIndex}`); },
  };
  return {player: {_player_engine: engine}, engine, segment, calls};
}

// A fetch that answers `reply` (a status and a body) and records the URLs it was asked for.
function fetchAnswering(status, body) {
  const urls = [];
  const fetch = (url) => {
    urls.push(url);
    return Promise.resolve(new Response(JSON.stringify(body), {status}));
  };
  return {fetch, urls};
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('keyframe index for FLV without one', () => {
  it('asks for the index under the media name', () => {
    assert.equal(indexRequestUrl('ABC'), 'ABC?index');
    assert.equal(indexRequestUrl('/player/ABC?start=5#x'), '/player/ABC?index');
  });

  it('turns the server reply into onMetaData keyframes, or refuses it', () => {
    assert.deepEqual(
        metadataKeyframes({times: [0, 1.5], positions: [400, 9000]}),
        {times: [0, 0, 1.5], filepositions: [400, 400, 9000]});
    for (const bad
             of [null, {}, {times: [], positions: []}, {times: [0], positions: []},
                 {times: [1, 0], positions: [1, 2]}, {times: [0, 1], positions: [5, 5]},
                 {times: ['0'], positions: [1]}, {times: [0], positions: [-1]},
                 {times: [0], positions: [0.5]}]) {
      assert.equal(metadataKeyframes(bad), null, JSON.stringify(bad));
    }
  });

  it('fetches the index once, at the first unbuffered seek, and seeks with it', async () => {
    const {player, engine, segment, calls} = fakePlayer();
    const {fetch, urls} = fetchAnswering(200, {times: [0, 1, 2], positions: [10, 20, 30]});
    assert.equal(enableIndexedSeeking(player, {fetch, url: 'N'}), true);
    assert.deepEqual(urls, []);

    engine._onRequiredUnbufferedSeek(1500);
    engine._onRequiredUnbufferedSeek(2500);  // while the index is on its way: the latest wins
    assert.deepEqual(calls, ['pause']);
    await settle();
    assert.deepEqual(urls, ['N?index']);
    assert.deepEqual(calls, ['pause', 'seek 2500 true', 'resume']);
    assert.deepEqual(segment.keyframesIndex, {times: [0, 1000, 2000], filepositions: [10, 20, 30]});

    engine._onRequiredUnbufferedSeek(500);
    await settle();
    assert.deepEqual(urls, ['N?index']);
    assert.deepEqual(calls.slice(3), ['seek 500 true']);
  });

  it('seeks as before when the server has no index or the file has its own', async () => {
    for (const [what, ownIndex, status, body, fetches] of [
             ['not FLV', false, 404, 'not found', 1],
             ['empty index', false, 200, {times: [], positions: []}, 1],
             ['own index', true, 200, {times: [0], positions: [1]}, 0],
    ]) {
      const {player, engine, calls} = fakePlayer({ownIndex});
      const {fetch, urls} = fetchAnswering(status, body);
      enableIndexedSeeking(player, {fetch, url: 'N'});
      engine._onRequiredUnbufferedSeek(1000);
      await settle();
      engine._onRequiredUnbufferedSeek(2000);
      assert.equal(urls.length, fetches, what);
      assert.equal(calls.filter((c) => c.startsWith('seek')).length, 2, what);
      assert.ok(calls.every((c) => !c.startsWith('seek') || c.endsWith(String(ownIndex))), what);
    }
  });
});

describe('relative seeks landing on keyframes', () => {
  const everyTwo = [0, 2, 4, 6, 8, 10, 12];
  it('lands on the keyframe nearest the new time, within half the step', () => {
    for (const [keyframes, from, delta, duration, expected, what] of [
             [everyTwo, 3.3, 5, 12.5, 8, 'forward to the nearest'],
             [everyTwo, 7.3, -5, 12.5, 2, 'backward to the nearest'],
             [everyTwo, 1.1, 10, 12.5, 12, 'a long step'],
             [[0, 10, 20], 0.5, 5, 30, null, 'no keyframe within half the step: exact'],
             [[0, 10, 20], 6, 5, 30, 10, 'a far keyframe inside half the step'],
             [everyTwo, 9, 5, 12.5, null, 'past the end: exact, which clamps to the end'],
             [everyTwo, 3, -5, 12.5, null, 'before the start: exact, which clamps to 0'],
             [[], 3, 5, 12.5, null, 'no keyframes known'],
             [everyTwo, 3, 0, 12.5, null, 'no step'],
             [everyTwo, 3, 5, NaN, 8, 'duration not known yet'],
    ]) {
      assert.equal(keyframeLanding(keyframes, from, delta, duration), expected, what);
    }
  });

  it('knows when the keyframes of the index and of what is buffered show, in order', () => {
    const player = (buffered) => ({
      _player_engine: {
        _transmuxer: {
          _controller: {
            _mediaInfo:
                {keyframesIndex: null, segments: [{keyframesIndex: {times: [4000, 0, 2000]}}]},
          },
        },
        _seeking_handler: {_idr_sample_list: {_list: buffered}},
      },
    });
    // The buffered keyframes show 80 ms after they decode; so do those of the index.
    assert.deepEqual(
        knownKeyframes(player([{dts: 1000, pts: 1080}, {dts: 3000, pts: 3080}])),
        [0.08, 1.08, 2.08, 3.08, 4.08]);
    assert.deepEqual(knownKeyframes(player([])), [0, 2, 4]);
    assert.deepEqual(knownKeyframes({_player_engine: {}}), []);
    assert.deepEqual(knownKeyframes(null), []);
  });
});

describe('sound format from the first bytes of an FLV', () => {
  // An FLV header (flags: 4 audio, 1 video) and the given tags ([type, payload bytes]).
  const flv = (flags, tags) => {
    const bytes = [0x46, 0x4c, 0x56, 1, flags, 0, 0, 0, 9, 0, 0, 0, 0];
    for (const [type, payload] of tags) {
      const size = payload.length;
      bytes.push(type, size >> 16, (size >> 8) & 0xff, size & 0xff, 0, 0, 0, 0, 0, 0, 0);
      bytes.push(...payload, 0, 0, 0, 11 + size);
    }
    return new Uint8Array(bytes);
  };
  const metadata = [18, new Array(300).fill(1)];
  const picture = [9, [0x17, 1, 0, 0, 0]];
  const mp3 = [8, [0x2f, 0xff]];
  const aac = [8, [0xaf, 0]];
  it('reads the first sound tag after metadata and pictures, and knows when it cannot tell', () => {
    const whole = flv(5, [metadata, picture, mp3]);
    const cases = [
      ['MP3 after metadata and a picture', whole, FLV_MP3],
      ['AAC first', flv(5, [aac]), 10],
      ['no sound in the header flags', flv(1, [metadata, picture]), null],
      ['no sound tag among the first tags', flv(5, new Array(80).fill(picture)), null],
      ['bytes that are no tag', flv(5, [[3, [1, 2, 3]], mp3]), null],
      ['an empty sound tag skipped', flv(5, [[8, []], aac]), 10],
      ['cut in the metadata', whole.subarray(0, 200), undefined],
      ['cut before the sound tag\'s payload', whole.subarray(0, whole.length - 6), undefined],
      ['too short for a header', whole.subarray(0, 5), undefined],
      ['not an FLV', new TextEncoder().encode('not an flv at all'), null],
    ];
    for (const [name, bytes, format] of cases) {
      assert.equal(flvAudioFormat(bytes), format, name);
    }
  });
});

describe('tag times and the player\'s timeline', () => {
  const W = 2 ** 32;
  it('convert both ways across 2^31 and 2^32 ms', () => {
    // [tag time, the player's base (as it reads the first tag: signed), time in the player]
    const cases = [
      ['a recording from 0', 90000, 0, 90000],
      ['a recording from 10 s', 30000, 10000, 20000],
      ['past 2^31, read as negative by the player', 2 ** 31 + 5000, -(2 ** 31) + 1000, 4000],
      ['either side of 2^31', 2 ** 31 + 5000, 2 ** 31 - 1000, 6000],
      ['wrapped past 2^32', 14280, W - 60000, 74280],
      ['counted on past 2^32', W + 14280, -60000, 74280],
      ['before the base', 1000, 5000, -4000],
      ['before the base, across the wrap', W - 1000, 2000, -3000],
    ];
    for (const [name, tag, base, player] of cases) {
      assert.equal(playerTimeMs(tag, base), player, name);
      assert.equal(tagTimeMs(player, base), tag % W, name);
    }
  });

  it('seek a player whose recording starts past 2^31 ms within its index', async () => {
    // The first tag at 2^32 - 60 s (the player reads -60 s); the keyframe at 20 s into the
    // recording has the tag time 2^32 - 40 s in the file's own index.
    const {player, engine, calls} = fakePlayer({ownIndex: true});
    engine._transmuxer._controller._remuxer = {_dtsBaseInited: true, _dtsBase: -60000};
    engine._transmuxer._controller._mediaInfo.segments[0].keyframesIndex = {times: [W - 40000]};
    enableIndexedSeeking(player, {fetch: () => assert.fail('no index needed'), url: 'N'});
    engine._onRequiredUnbufferedSeek(20000);
    assert.deepEqual(calls, [`seek ${W - 40000} true`]);
    assert.deepEqual(knownKeyframes(player), [20]);
  });

  it('seek within the server\'s index where the tags wrap at 2^32 ms', async () => {
    // The first tag at 2^32 - 5 s (the player reads -5 s); the server's index counts on past 2^32
    // from there, with keyframes 0, 4, 5.5 and 7.8 s into the recording.
    const {player, engine, calls} = fakePlayer();
    const index = {
      times: [4294962.296, 4294966.296, 4294967.796, 4294970.096],
      positions: [1, 2, 3, 4],
    };
    engine._transmuxer._controller._remuxer = {_dtsBaseInited: true, _dtsBase: -5000};
    enableIndexedSeeking(player, {fetch: fetchAnswering(200, index).fetch, url: 'N'});
    const cases = [
      // [time in the player, what the index is asked for]
      [6000, W + 1000],
      [1000, W - 4000],
      [0, W - 5000],
      [-200, W - 5200],  // before the first keyframe: the player seeks to it
    ];
    for (const [player, indexTime] of cases) {
      calls.length = 0;
      engine._onRequiredUnbufferedSeek(player);
      await settle();
      await settle();
      assert.equal(calls.filter((c) => c.startsWith('seek')).join(), `seek ${indexTime} true`,
                   `a seek to ${player} ms`);
    }
    assert.equal(indexTimeMs(3000, W - 5000), W + 3000);
    assert.deepEqual(knownKeyframes(player).map(Math.round), [0, 4, 6, 8]);
  });
});
