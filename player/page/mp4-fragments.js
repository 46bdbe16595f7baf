// What the page reads of a fragmented MP4 (a movie box without samples, then fragments, as
// recorders and live encoders write it): where its initialisation ends, the timescale of its video
// track, and the fragment index at its end ("mfra"), which says where the fragment of a time
// begins. The engine's own playback cannot seek in such a file without reading it all up to
// there, so the page plays it through Media Source and seeks with this index.
import {boxes, fourcc} from './mp4-codecs.js';

// Size of the "mfro" box that ends a file with a fragment index; it holds the index's size.
export const MFRO_BYTES = 16;

const child = (bytes, box, type) => boxes(bytes, box.start, box.end).find((b) => b.type === type);

// A full box's version, then its field of 32 bits in version 0 and 64 bits in version 1, at
// `at` after the version and flags.
function versioned(view, box, at) {
  const wide = view.getUint8(box.start) === 1;
  const offset = box.start + 4 + (wide ? 2 * at : at);
  return wide ? view.getUint32(offset) * 2 ** 32 + view.getUint32(offset + 4) :
                view.getUint32(offset);
}

// The movie of a fragmented MP4 whose first bytes are `head`: {initEnd (where the first fragment
// may begin: the end of the movie box), videoTrack (its id), timescale (of that track)}; null when
// the head holds no whole movie box, or one with samples of its own, or no video track.
export function fragmentedMovie(head) {
  const bytes = head instanceof Uint8Array ? head : new Uint8Array(head);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const top = boxes(bytes, 0, bytes.length);
  const movie = top.find((b) => b.type === 'moov');
  if (!movie || !child(bytes, movie, 'mvex')) {
    return null;
  }
  for (const trak of boxes(bytes, movie.start, movie.end).filter((b) => b.type === 'trak')) {
    const header = child(bytes, trak, 'tkhd');
    const media = child(bytes, trak, 'mdia');
    const mediaHeader = media && child(bytes, media, 'mdhd');
    const handler = media && child(bytes, media, 'hdlr');
    if (!header || !mediaHeader || !handler || handler.end - handler.start < 12 ||
        header.end - header.start < 24 || mediaHeader.end - mediaHeader.start < 24 ||
        fourcc(bytes, handler.start + 8) !== 'vide') {
      continue;
    }
    // tkhd: times, then the track id; mdhd: times, then the timescale.
    const timescale = versioned(view, mediaHeader, 8);
    return timescale > 0 ? {initEnd: movie.end, videoTrack: versioned(view, header, 8), timescale} :
                           null;
  }
  return null;
}

// The size of the fragment index whose "mfro" box is the last MFRO_BYTES of the file, or 0.
export function fragmentIndexSize(tail) {
  const bytes = tail instanceof Uint8Array ? tail : new Uint8Array(tail);
  if (bytes.length !== MFRO_BYTES || fourcc(bytes, 4) !== 'mfro') {
    return 0;
  }
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(12);
}

// The fragments of the video track of `movie` that the fragment index `mfra` lists, as
// [{time (seconds), offset (of the fragment's "moof")}] in time order; empty when it lists none.
export function fragmentIndex(mfra, movie) {
  const bytes = mfra instanceof Uint8Array ? mfra : new Uint8Array(mfra);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const [index] = boxes(bytes, 0, bytes.length);
  if (!index || index.type !== 'mfra') {
    return [];
  }
  for (const table of boxes(bytes, index.start, index.end).filter((b) => b.type === 'tfra')) {
    if (table.end - table.start < 16 || view.getUint32(table.start + 4) !== movie.videoTrack) {
      continue;
    }
    const wide = view.getUint8(table.start) === 1;
    const sizes = view.getUint32(table.start + 8);
    // Each entry: time and offset, then the numbers of the traf, trun and sample (1 to 4 bytes
    // each, as the low bits of `sizes` say).
    const entryBytes = (wide ? 16 : 8) + ((sizes >> 4) & 3) + ((sizes >> 2) & 3) + (sizes & 3) + 3;
    const count = view.getUint32(table.start + 12);
    const entries = [];
    for (let i = 0, at = table.start + 16; i < count && at + entryBytes <= table.end; i += 1) {
      const read = (offset) =>
          (wide ? view.getUint32(offset) * 2 ** 32 + view.getUint32(offset + 4) :
                  view.getUint32(offset));
      const time = read(at) / movie.timescale;
      const offset = read(at + (wide ? 8 : 4));
      if (entries.length === 0 ||
          (time >= entries[entries.length - 1].time &&
           offset > entries[entries.length - 1].offset)) {
        entries.push({time, offset});
      }
      at += entryBytes;
    }
    return entries;
  }
  return [];
}

// The entry of `index` where playback of `seconds` starts: the last fragment beginning at or
// before it (the first fragment for a time before any).
export function fragmentAt(index, seconds) {
  let found = index[0];
  for (const entry of index) {
    if (entry.time > seconds) {
      break;
    }
    found = entry;
  }
  return found;
}

// Flags of a track fragment header: an offset in the file that the fragment's data is counted
// from, and the data counted from the fragment's own box instead.
const BASE_DATA_OFFSET = 0x1;
const DEFAULT_BASE_IS_MOOF = 0x20000;
// Flag of a track run: it says where its data begins.
const DATA_OFFSET = 0x1;

// The fragment box `moof`, found at `offset` in the file, with the data of each track fragment
// counted from the box itself rather than from an offset in the file. Media Source counts such
// offsets in the bytes appended to it, which match the file's only when it is read from its start;
// a fragment appended after a seek would find none of its samples. A box that names no file
// offset comes back as it is.
export function rebasedFragment(moof, offset) {
  const bytes = moof instanceof Uint8Array ? moof : new Uint8Array(moof);
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const [fragment] = boxes(bytes, 0, bytes.length);
  if (!fragment || fragment.type !== 'moof' || fragment.end !== bytes.length) {
    return bytes;
  }
  const cuts = [];
  const runs = [];
  for (const traf of boxes(bytes, fragment.start, fragment.end).filter((b) => b.type === 'traf')) {
    const header = child(bytes, traf, 'tfhd');
    if (!header || header.end - header.start < 16 ||
        !(view.getUint32(header.start) & BASE_DATA_OFFSET)) {
      continue;
    }
    const base = view.getUint32(header.start + 8) * 2 ** 32 + view.getUint32(header.start + 12);
    cuts.push({traf, header, at: header.start + 8});
    for (const run of boxes(bytes, traf.start, traf.end).filter((b) => b.type === 'trun')) {
      if (run.end - run.start >= 12 && view.getUint32(run.start) & DATA_OFFSET) {
        runs.push({at: run.start + 8, from: base + view.getInt32(run.start + 8)});
      }
    }
  }
  if (cuts.length === 0) {
    return bytes;
  }
  const removed = 8 * cuts.length;
  const result = new Uint8Array(bytes.length - removed);
  const out = new DataView(result.buffer);
  // The bytes between the cuts, each later position moving back by the cuts before it.
  const moved = (at) => at - 8 * cuts.filter((cut) => cut.at < at).length;
  let from = 0;
  for (const cut of cuts) {
    result.set(bytes.subarray(from, cut.at), moved(from));
    from = cut.at + 8;
  }
  result.set(bytes.subarray(from), moved(from));
  out.setUint32(0, view.getUint32(0) - removed);
  for (const {traf, header} of cuts) {
    out.setUint32(moved(traf.start - 8), view.getUint32(traf.start - 8) - 8);
    out.setUint32(moved(header.start - 8), view.getUint32(header.start - 8) - 8);
    const flags = view.getUint32(header.start);
    out.setUint32(moved(header.start), (flags & ~BASE_DATA_OFFSET) | DEFAULT_BASE_IS_MOOF);
  }
  // The data follows the box, which is now shorter by what was cut.
  for (const run of runs) {
    out.setInt32(moved(run.at), run.from - offset - removed);
  }
  return result;
}

// A filter for the bytes of a fragmented MP4 read from file offset `start` (where a box begins):
// gives back, for each piece it takes, the pieces to append, every fragment box rebased.
export function fragmentRebaser(start) {
  let at = start;
  let held = new Uint8Array(0);
  // Bytes of the box being passed on that are still to come.
  let passing = 0;
  return (piece) => {
    const out = [];
    let bytes = piece;
    if (passing > 0) {
      const n = Math.min(passing, bytes.length);
      out.push(bytes.subarray(0, n));
      passing -= n;
      at += n;
      bytes = bytes.subarray(n);
    }
    if (bytes.length > 0) {
      const joined = new Uint8Array(held.length + bytes.length);
      joined.set(held);
      joined.set(bytes, held.length);
      held = joined;
    }
    while (passing === 0 && held.length >= 8) {
      const view = new DataView(held.buffer, held.byteOffset, held.byteLength);
      let size = view.getUint32(0);
      if (size === 1) {
        if (held.length < 16) {
          break;
        }
        size = view.getUint32(8) * 2 ** 32 + view.getUint32(12);
      }
      const type = fourcc(held, 4);
      if (type === 'moof' && size >= 8) {
        if (held.length < size) {
          break;
        }
        out.push(rebasedFragment(held.subarray(0, size), at));
        at += size;
        held = held.subarray(size);
        continue;
      }
      // Any other box, and what follows a box whose size makes no sense, passes on unchanged.
      const whole = size < 8 ? Infinity : size;
      const n = Math.min(whole, held.length);
      out.push(held.subarray(0, n));
      at += n;
      passing = whole - n;
      held = held.subarray(n);
    }
    return out;
  };
}
