// The service worker's translation of Range requests into offset requests and 206 answers.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {describe, it} from 'node:test';
import vm from 'node:vm';

// The worker is a classic script beside the page's modules: it runs here as one, handing its
// functions over through `module.exports`.
const workerModule = {
  exports: {}
};
vm.compileFunction(
    fs.readFileSync(new URL('../sw.js', import.meta.url), 'utf8'), ['module'])(workerModule);
const {parseByteRange, isRangedMediaRequest, offsetRequestUrl, partialResponse, sliceBody} =
    workerModule.exports;

const FLV_HEADER = Buffer.from([0x46, 0x4c, 0x56, 1, 1, 0, 0, 0, 9, 0, 0, 0, 9]);
const media = Buffer.from(Array.from({length: 5000}, (_, i) => (i * 13) & 0xff));

// The server's answer for the media from `first`, in pieces of `piece` bytes.
function upstream(first, {piece = 700, type = 'video/mp4', cutAfter = null} = {}) {
  const bytes = first > 0 ? Buffer.concat([FLV_HEADER, media.subarray(first)]) : media;
  let offset = 0;
  const body = new ReadableStream(
      {
        pull(controller) {
          if (cutAfter !== null && offset >= cutAfter) {
            controller.error(new TypeError('network error'));
          } else if (offset >= bytes.length) {
            controller.close();
          } else {
            controller.enqueue(new Uint8Array(bytes.subarray(offset, offset + piece)));
            offset += piece;
          }
        },
      },
      {highWaterMark: 0});
  return new Response(
      body, {headers: {'Content-Type': type, 'Content-Length': String(bytes.length)}});
}

describe('service worker range bridge', () => {
  it('parses single byte ranges and nothing else', () => {
    const cases = [
      ['bytes=0-', {first: 0, last: null}],
      ['bytes=1234-', {first: 1234, last: null}],
      ['bytes=10-19', {first: 10, last: 19}],
      [' Bytes = 5 - 5 ', {first: 5, last: 5}],
      ['bytes=20-10', null],
      ['bytes=-500', null],
      ['bytes=0-1,5-9', null],
      ['items=0-', null],
      ['bytes=99999999999999999999-', null],
      ['', null],
      [null, null],
    ];
    for (const [header, expected] of cases) {
      assert.deepEqual(parseByteRange(header), expected, String(header));
    }
  });

  it('takes only same-origin offset requests that carry a Range header', () => {
    const origin = 'http://127.0.0.1:881';
    const cases = [
      ['http://127.0.0.1:881/player/ABC?start=0', 'bytes=0-', true],
      ['http://127.0.0.1:881/player/ABC?start=0', null, false],
      ['http://127.0.0.1:881/player/player.html', 'bytes=0-', false],
      ['http://127.0.0.1:882/player/ABC?start=0', 'bytes=0-', false],
    ];
    for (const [url, range, expected] of cases) {
      assert.equal(isRangedMediaRequest(new URL(url), origin, range), expected, `${url} ${range}`);
    }
    assert.equal(
        offsetRequestUrl(new URL('http://127.0.0.1:881/player/ABC?start=0'), 4096),
        'http://127.0.0.1:881/player/ABC?start=4096');
  });

  const answers = [
    // [range, status, Content-Range, first byte, length]
    [{first: 0, last: null}, 206, 'bytes 0-4999/5000', 0, 5000],
    [{first: 1500, last: null}, 206, 'bytes 1500-4999/5000', 1500, 3500],
    [{first: 1500, last: 1599}, 206, 'bytes 1500-1599/5000', 1500, 100],
    [{first: 4999, last: 9999}, 206, 'bytes 4999-4999/5000', 4999, 1],
  ];
  for (const [range, status, contentRange, first, length] of answers) {
    it(`answers ${JSON.stringify(range)} with ${contentRange}`, async () => {
      const reply = partialResponse(upstream(range.first), range);
      assert.equal(reply.status, status);
      assert.equal(reply.headers.get('Content-Range'), contentRange);
      assert.equal(reply.headers.get('Content-Length'), String(length));
      assert.deepEqual(
          Buffer.from(await reply.arrayBuffer()), media.subarray(first, first + length));
    });
  }

  it('keeps offsets and lengths of media past 4 GiB exact', () => {
    const size = 5 * 2 ** 30;
    const range = parseByteRange('bytes=4500000000-');
    assert.deepEqual(range, {first: 4500000000, last: null});
    assert.equal(
        offsetRequestUrl(new URL('http://127.0.0.1:881/player/ABC?start=0'), range.first),
        'http://127.0.0.1:881/player/ABC?start=4500000000');
    const announced = String(size - range.first + FLV_HEADER.length);
    const reply = partialResponse(
        new Response(FLV_HEADER, {headers: {'Content-Length': announced}}), range);
    assert.equal(reply.status, 206);
    assert.equal(reply.headers.get('Content-Range'), `bytes 4500000000-${size - 1}/${size}`);
    assert.equal(reply.headers.get('Content-Length'), String(size - 4500000000));
    reply.body.cancel();
  });

  it('answers 416 for an offset at or past the end', () => {
    const atEnd = new Response(FLV_HEADER, {headers: {'Content-Length': '13'}});
    const reply = partialResponse(atEnd, {first: 5000, last: null});
    assert.equal(reply.status, 416);
    assert.equal(reply.headers.get('Content-Range'), 'bytes */5000');
  });

  it('passes refusals on and rejects answers without a length', async () => {
    const refused = new Response('<h1>404</h1>', {status: 404});
    assert.equal(partialResponse(refused, {first: 0, last: null}), refused);
    const unsized = new Response(new ReadableStream({pull: (c) => c.close()}));
    assert.equal(partialResponse(unsized, {first: 0, last: null}).status, 502);
  });

  it('labels media the server calls FLV as MP4, and keeps other types', () => {
    assert.equal(
        partialResponse(upstream(0, {type: 'video/x-flv'}), {first: 0, last: null})
            .headers.get('Content-Type'),
        'video/mp4');
    assert.equal(
        partialResponse(upstream(0, {type: 'video/webm'}), {first: 0, last: null})
            .headers.get('Content-Type'),
        'video/webm');
  });

  it('hands a cut of the server stream on to the video element', async () => {
    const reply = partialResponse(upstream(0, {cutAfter: 1400}), {first: 0, last: null});
    const reader = reply.body.getReader();
    const got = [];
    await assert.rejects(async () => {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) break;
        got.push(Buffer.from(value));
      }
    }, /network error/);
    assert.deepEqual(Buffer.concat(got), media.subarray(0, 1400));
  });

  it('drops a header that arrives split over several pieces', async () => {
    const source = upstream(100, {piece: 4});
    const body = sliceBody(source.body, FLV_HEADER.length, 50);
    assert.deepEqual(Buffer.from(await new Response(body).arrayBuffer()), media.subarray(100, 150));
  });
});
