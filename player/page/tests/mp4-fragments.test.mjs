// Reading a fragmented MP4's movie and its fragment index, with which the page seeks in it.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {fragmentAt, fragmentedMovie, fragmentIndex, fragmentIndexSize, fragmentRebaser, MFRO_BYTES} from '../mp4-fragments.js';

// One box: a 32-bit size, the type and the payload.
function box(type, ...payload) {
  const body = Buffer.concat(payload.map((p) => Buffer.from(p)));
  const header = Buffer.alloc(8);
  header.writeUInt32BE(body.length + 8);
  header.write(type, 4, 'latin1');
  return Buffer.concat([header, body]);
}

const u32 = (...values) => {
  const bytes = Buffer.alloc(4 * values.length);
  values.forEach((v, i) => bytes.writeUInt32BE(v, 4 * i));
  return bytes;
};

// A track of `handler` with the id and timescale, version 0 headers.
const track = (handler, id, timescale) =>
    box('trak', box('tkhd', u32(0, 0, 0, id, 0), Buffer.alloc(64)),
        box('mdia', box('mdhd', u32(0, 0, 0, timescale, 0, 0)),
            box('hdlr', u32(0, 0), handler, Buffer.alloc(13))));

// A version 0 "tfra" of the track: [time, moof offset] entries with one-byte traf, trun and
// sample numbers.
const table = (id, entries) => box(
    'tfra', u32(0, id, 0, entries.length),
    ...entries.map(([time, offset]) => Buffer.concat([u32(time, offset), Buffer.from([1, 1, 1])])));

describe('fragmented movie', () => {
  const ftyp = box('ftyp', 'iso5', u32(512));
  const movie =
      box('moov', box('mvhd', Buffer.alloc(100)), track('soun', 2, 44100), track('vide', 1, 12800),
          box('mvex', box('trex', Buffer.alloc(24))));
  const head = Buffer.concat([ftyp, movie, box('moof', Buffer.alloc(40))]);

  it('finds where the fragments begin and the video track\'s id and timescale', () => {
    assert.deepEqual(
        fragmentedMovie(head),
        {initEnd: ftyp.length + movie.length, videoTrack: 1, timescale: 12800});
  });

  it('is none for a movie with samples of its own, a cut one, or one without video', () => {
    const progressive = Buffer.concat([ftyp, box('moov', track('vide', 1, 600)), box('mdat', 'x')]);
    const soundOnly = Buffer.concat(
        [ftyp, box('moov', track('soun', 2, 44100), box('mvex', box('trex', Buffer.alloc(24))))]);
    for (const [name, bytes] of [
             ['progressive', progressive], ['sound only', soundOnly],
             ['cut', head.subarray(0, ftyp.length + movie.length - 1)]]) {
      assert.equal(fragmentedMovie(bytes), null, name);
    }
  });

  it('reads the index of the video track and the point to start a time from', () => {
    const index =
        box('mfra', table(2, [[0, 100]]), table(1, [[0, 1279], [12800, 48432], [25600, 90675]]),
            box('mfro', u32(0, 0)));
    const tail = Buffer.from(index.subarray(index.length - MFRO_BYTES));
    tail.writeUInt32BE(index.length, 12);
    assert.equal(fragmentIndexSize(tail), index.length);
    const entries = fragmentIndex(index, fragmentedMovie(head));
    assert.deepEqual(
        entries, [{time: 0, offset: 1279}, {time: 1, offset: 48432}, {time: 2, offset: 90675}]);
    const cases = [[0, 1279], [0.99, 1279], [1, 48432], [1.5, 48432], [60, 90675], [-1, 1279]];
    for (const [seconds, offset] of cases) {
      assert.equal(fragmentAt(entries, seconds).offset, offset, `${seconds} s`);
    }
  });

  it('takes nothing from an index that is missing, out of order or cut', () => {
    const movieOf = fragmentedMovie(head);
    assert.equal(fragmentIndexSize(Buffer.alloc(MFRO_BYTES)), 0);
    assert.deepEqual(fragmentIndex(Buffer.from('not an index'), movieOf), []);
    const backwards = box('mfra', table(1, [[0, 5000], [12800, 4000]]));
    assert.deepEqual(fragmentIndex(backwards, movieOf), [{time: 0, offset: 5000}]);
    const whole = box('mfra', table(1, [[0, 1279], [12800, 48432]]));
    for (let cut = 0; cut < whole.length; cut += 1) {
      assert.doesNotThrow(() => fragmentIndex(whole.subarray(0, cut), movieOf), `cut at ${cut}`);
    }
  });
});

describe('fragments appended from anywhere in the file', () => {
  // A fragment of two tracks at file offset 100 whose headers count the data from that offset, as
  // ffmpeg writes them; track 1's sample is AAAA, track 2's BBBB, in the data box after it.
  const at = 100;
  const traf = (id, dataOffset) =>
      box('traf', box('tfhd', u32(0x000001, id), u32(0, at)),
          box('trun', u32(0x000001, 1), u32(dataOffset)));
  const moofBytes = (first, second) =>
      box('moof', box('mfhd', u32(0, 7)), traf(1, first), traf(2, second));
  const moofLength = moofBytes(0, 0).length;
  const fragment =
      Buffer.concat([moofBytes(moofLength + 8, moofLength + 12), box('mdat', 'AAAABBBB')]);

  // Where each track's data starts in `stream`, whose first box is the rebased fragment.
  const samples = (stream) => {
    const found = [];
    for (let i = stream.indexOf('trun'); i >= 0; i = stream.indexOf('trun', i + 4)) {
      const offset = stream.readInt32BE(i + 12);
      found.push(stream.toString('latin1', offset, offset + 4));
    }
    return found;
  };

  it('counts each track\'s data from the fragment itself, in pieces of any size', () => {
    for (const piece of [1, 7, 64, fragment.length]) {
      const rebase = fragmentRebaser(at);
      const out = [];
      for (let i = 0; i < fragment.length; i += piece) {
        out.push(...rebase(fragment.subarray(i, i + piece)));
      }
      const stream = Buffer.concat(out);
      assert.equal(stream.length, fragment.length - 16, `pieces of ${piece}`);
      assert.deepEqual(samples(stream), ['AAAA', 'BBBB'], `pieces of ${piece}`);
      const flags = stream.readUInt32BE(stream.indexOf('tfhd') + 4);
      assert.equal(flags, 0x20000, 'no file offset, the data counted from the fragment');
    }
  });

  it('passes any other box on unchanged', () => {
    const other = Buffer.concat([box('free', 'xyz'), box('mdat', 'AAAA')]);
    assert.deepEqual(Buffer.concat(fragmentRebaser(0)(other)), other);
  });
});
