// Reading the codecs of MP4 files from their first bytes, and the reason given for a video codec
// the engine declines.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {describe, it} from 'node:test';

import {
  announcedTracks,
  boxes,
  CODEC_HEAD_BYTES,
  headSuffices,
  mp4Tracks,
  unplayableReason,
} from '../mp4-codecs.js';

const clip = (name) => fs.readFileSync(new URL(`clips/${name}`, import.meta.url));

// One box: a 32-bit size, the type and the payload.
function box(type, ...payload) {
  const body = Buffer.concat(payload.map((p) => Buffer.from(p)));
  const header = Buffer.alloc(8);
  header.writeUInt32BE(body.length + 8);
  header.write(type, 4, 'latin1');
  return Buffer.concat([header, body]);
}

describe('codecs of an MP4 head', () => {
  it('names each track of files made by the encoders', () => {
    const cases = [
      ['pattern.mp4', 'avc1.4D400D'],
      ['high10.mp4', 'avc1.6E000D'],
      ['hevc.mp4', 'hvc1.1.6.L60.90'],
    ];
    for (const [name, video] of cases) {
      assert.deepEqual(mp4Tracks(clip(name)).map((t) => [t.kind, t.codec]),
                       [['video', video], ['audio', 'mp4a']], name);
    }
  });

  it('names a track once its description is whole, though the movie box runs on', () => {
    const whole = clip('high10.mp4');
    // The video track comes first; its sample description ends long before its sample tables.
    const descriptionAt = whole.indexOf('stsd') - 4;
    const descriptionEnd = descriptionAt + whole.readUInt32BE(descriptionAt);
    assert.deepEqual(mp4Tracks(whole.subarray(0, descriptionEnd - 1)), []);
    assert.deepEqual(mp4Tracks(whole.subarray(0, descriptionEnd)).map((t) => t.codec), ['avc1.6E000D']);
    // Media data first, its movie box somewhere past the head.
    const mdatFirst = Buffer.concat([box('ftyp', 'isom', [0, 0, 2, 0]),
                                     Buffer.from([0, 0x10, 0, 0]), Buffer.from('mdat'),
                                     Buffer.alloc(4000)]);
    assert.equal(mp4Tracks(mdatFirst), null);
  });

  it('survives boxes that lie about their sizes', () => {
    const shortSize = Buffer.from([0, 0, 0, 3, ...Buffer.from('moov')]);
    const hugeTrack = box('moov', Buffer.from([0xff, 0xff, 0xff, 0xf0]), 'trak');
    const videoTrack = (...entries) => box('moov', box('trak', box('mdia',
        box('hdlr', Buffer.alloc(8), 'vide'),
        box('minf', box('stbl', box('stsd', Buffer.alloc(8), ...entries))))));
    const emptyDescriptions = videoTrack();
    const tinyEntry = videoTrack(box('hvc1', Buffer.alloc(2)));
    const largeSize = Buffer.from([0, 0, 0, 1, ...Buffer.from('moov'), 0xff, 0xff, 0xff, 0xff, 0, 0, 0, 0]);
    assert.equal(mp4Tracks(shortSize), null);
    assert.deepEqual(mp4Tracks(hugeTrack), []);
    assert.deepEqual(mp4Tracks(emptyDescriptions), []);
    // A sample entry too short for its configuration still names its codec.
    assert.deepEqual(mp4Tracks(tinyEntry).map((t) => t.codec), ['hvc1']);
    // A movie box that runs past the head, its tracks still to come.
    assert.deepEqual(mp4Tracks(largeSize), []);
    const high10 = clip('high10.mp4');
    for (let cut = 0; cut < 3000; cut += 7) {
      const mangled = Buffer.from(high10.subarray(0, 3000));
      mangled[cut] ^= 0xff;
      assert.doesNotThrow(() => mp4Tracks(mangled), `byte ${cut} flipped`);
    }
  });
});

describe('boxes of MP4 bytes', () => {
  it('stop at the first that does not fit; a cut container is taken in part when asked', () => {
    const bytes = Buffer.concat([box('ftyp', 'isom'), box('moov', box('mvhd', 'x'.repeat(20)))]);
    const cut = bytes.subarray(0, bytes.length - 4);
    const kinds = (found) => found.map((b) => [b.type, b.start, b.end]);
    assert.deepEqual(kinds(boxes(bytes, 0, bytes.length)), [['ftyp', 8, 12], ['moov', 20, 48]]);
    assert.deepEqual(kinds(boxes(cut, 0, cut.length)), [['ftyp', 8, 12]]);
    assert.deepEqual(kinds(boxes(cut, 0, cut.length, {cutContainers: true})),
                     [['ftyp', 8, 12], ['moov', 20, 44]]);
    // Only containers are taken in part, and only at the end of the bytes.
    const media = Buffer.concat([box('ftyp', 'isom'), box('mdat', 'y'.repeat(20))]);
    assert.deepEqual(
        kinds(boxes(media.subarray(0, 30), 0, 30, {cutContainers: true})), [['ftyp', 8, 12]]);
    assert.deepEqual(kinds(boxes(cut, 0, 40, {cutContainers: true})), [['ftyp', 8, 12]]);
  });
});

describe('reason for a video the engine declines', () => {
  const tracks = mp4Tracks(clip('hevc.mp4'));
  it('names the codec the engine says it cannot play', () => {
    const declinesHevc = (type) => (type.includes('hvc1') ? '' : 'probably');
    assert.equal(unplayableReason(tracks, declinesHevc), '不支持 HEVC (H.265) 视频');
    assert.equal(unplayableReason(mp4Tracks(clip('high10.mp4')), () => ''),
                 '不支持 H.264 High 10 (10 位) 视频');
  });
  it('gives none when the engine may play it, for sound alone, or when the codecs are unknown', () => {
    assert.equal(unplayableReason(tracks, () => 'maybe'), null);
    assert.equal(unplayableReason([{kind: 'audio', codec: 'mp4a'}], () => ''), null);
    assert.equal(unplayableReason(null, () => ''), null);
  });
});

describe('the video codec the server names', () => {
  it('reads as the track of the file, so that the same reason is given', () => {
    for (const name of ['pattern.mp4', 'high10.mp4', 'hevc.mp4']) {
      const [video] = mp4Tracks(clip(name));
      assert.deepEqual(announcedTracks(video.codec), [video], name);
      assert.equal(unplayableReason(announcedTracks(video.codec), () => ''),
                   unplayableReason([video], () => ''), name);
    }
  });
  it('is no track when missing or not a codec name', () => {
    for (const value of [null, '', 'avc', 'avc1.', 'hvc1 "x"', 'avc1.64001F\r\nX: y']) {
      assert.equal(announcedTracks(value), null, JSON.stringify(value));
    }
  });
});

describe('how much of the head to read', () => {
  it('reads on only while the video codec may still come within the limit', () => {
    const whole = clip('high10.mp4');
    const movieAt = whole.indexOf('moov') - 4;
    const movieEnd = movieAt + whole.readUInt32BE(movieAt);
    // The header of a media data box of `size` bytes.
    const mdat = (size) => {
      const header = Buffer.from('\0\0\0\0mdat', 'latin1');
      header.writeUInt32BE(size);
      return header;
    };
    const cases = [
      ['the file type box alone', whole.subarray(0, movieAt), false],
      ['the movie box up to the first track', whole.subarray(0, movieAt + 200), false],
      ['the video track\'s description', whole.subarray(0, whole.indexOf('stts')), true],
      ['the whole movie box', whole.subarray(0, movieEnd), true],
      ['media data first, longer than the limit', Buffer.concat([whole.subarray(0, movieAt), mdat(CODEC_HEAD_BYTES)]), true],
      ['media data first, short', Buffer.concat([whole.subarray(0, movieAt), mdat(5000)]), false],
      ['no MP4', Buffer.from('FLV\x01\x05\x00\x00\x00\x09'), true],
    ];
    for (const [name, head, suffices] of cases) {
      assert.equal(headSuffices(head), suffices, name);
    }
  });
});
