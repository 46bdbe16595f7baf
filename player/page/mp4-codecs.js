// The codecs of an MP4 or F4V file, read from its first bytes or named by the server, and the
// reason the engine cannot show its picture when it says so itself. A file whose video the engine
// cannot decode would otherwise play its sound over a black or frozen picture with no word to the
// viewer.

// Bytes of a file's start that are searched for its movie box; a box that ends later (a long
// file, or one whose movie box comes last) leaves the codecs unknown.
export const CODEC_HEAD_BYTES = 1024 * 1024;

export const fourcc = (bytes, at) =>
    String.fromCharCode(bytes[at], bytes[at + 1], bytes[at + 2], bytes[at + 3]);
const hex2 = (value) => value.toString(16).toUpperCase().padStart(2, '0');

// Boxes that hold only boxes, on the way from the movie box to a track's sample descriptions.
const CONTAINERS = new Set(['moov', 'trak', 'mdia', 'minf', 'stbl']);

// The boxes directly inside bytes[from, to) as {type, start (of the payload), end}, up to the
// first one that does not fit whole. With `cutContainers`, a container that runs past the end of
// the bytes is taken with the part that is there: of a cut-off head, the first track's
// descriptions come long before the movie box's sample tables end.
export function boxes(bytes, from, to, {cutContainers = false} = {}) {
  const found = [];
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = from;
  while (at + 8 <= to) {
    let size = view.getUint32(at);
    let header = 8;
    if (size === 1) {
      if (at + 16 > to) {
        break;
      }
      const high = view.getUint32(at + 8);
      size = high * 2 ** 32 + view.getUint32(at + 12);
      header = 16;
    } else if (size === 0) {
      size = to - at;
    }
    const type = fourcc(bytes, at + 4);
    const cut = cutContainers && CONTAINERS.has(type) && to === bytes.length;
    if (size < header || (at + size > to && !cut)) {
      break;
    }
    found.push({type, start: at + header, end: Math.min(at + size, to)});
    at += size;
  }
  return found;
}

// The boxes of a head that may be cut off anywhere.
const headBoxes = (bytes, from, to) => boxes(bytes, from, to, {cutContainers: true});

function child(bytes, box, type) {
  return headBoxes(bytes, box.start, box.end).find((b) => b.type === type) || null;
}

function path(bytes, box, types) {
  let at = box;
  for (const type of types) {
    at = at && child(bytes, at, type);
  }
  return at;
}

// Sample entries whose fixed part is that of a visual entry (78 bytes before their child boxes).
const VISUAL_ENTRY_BYTES = 78;

// The RFC 6381 string of a video sample entry, as far as its configuration box tells it.
function videoCodec(bytes, entry) {
  const type = entry.type;
  const inner = {start: entry.start + VISUAL_ENTRY_BYTES, end: entry.end};
  if (type === 'avc1' || type === 'avc3') {
    const config = child(bytes, inner, 'avcC');
    if (config && config.end - config.start >= 4) {
      const at = config.start;
      return {codec: type + '.' + hex2(bytes[at + 1]) + hex2(bytes[at + 2]) + hex2(bytes[at + 3]),
              profile: bytes[at + 1]};
    }
  } else if (type === 'hvc1' || type === 'hev1') {
    const config = child(bytes, inner, 'hvcC');
    if (config && config.end - config.start >= 13) {
      const at = config.start;
      const space = ['', 'A', 'B', 'C'][bytes[at + 1] >> 6];
      const tier = bytes[at + 1] & 0x20 ? 'H' : 'L';
      const profile = bytes[at + 1] & 0x1f;
      // The compatibility flags are written bit-reversed; the constraint bytes without the
      // zeros at their end.
      let flags = new DataView(bytes.buffer, bytes.byteOffset + at + 2, 4).getUint32(0);
      let reversed = 0;
      for (let i = 0; i < 32; i += 1) {
        reversed = (reversed * 2) + (flags & 1);
        flags >>>= 1;
      }
      const constraints = Array.from(bytes.subarray(at + 6, at + 12));
      while (constraints.length > 0 && constraints[constraints.length - 1] === 0) {
        constraints.pop();
      }
      const tail = constraints.map((c) => '.' + c.toString(16).toUpperCase()).join('');
      return {codec: `${type}.${space}${profile}.${reversed.toString(16).toUpperCase()}.` +
                  `${tier}${bytes[at + 12]}${tail}`,
              profile};
    }
  }
  return {codec: type, profile: null};
}

// True when `head` names a video codec or holds the whole movie box, or when more of the file
// would not bring the movie box within CODEC_HEAD_BYTES (it comes later, or the bytes are no MP4).
export function headSuffices(head) {
  const bytes = head instanceof Uint8Array ? head : new Uint8Array(head);
  if ((mp4Tracks(bytes) || []).some((track) => track.kind === 'video')) {
    return true;
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  while (at + 8 <= bytes.length) {
    const size = view.getUint32(at);
    const type = fourcc(bytes, at + 4);
    if (type === 'moov') {
      return size < 8 || at + size <= bytes.length || at + size > CODEC_HEAD_BYTES;
    }
    // A 64-bit size (1) or one running to the end of the file (0) reaches past any head.
    if (size < 8 || at + size > CODEC_HEAD_BYTES) {
      return true;
    }
    at += size;
  }
  return at >= CODEC_HEAD_BYTES;
}

// The tracks of the file whose first bytes are `head`, as far as they are there: [{kind: 'video' or
// 'audio', codec, profile}]; null when the movie box does not begin among them.
export function mp4Tracks(head) {
  const bytes = head instanceof Uint8Array ? head : new Uint8Array(head);
  const top = headBoxes(bytes, 0, bytes.length);
  const movie = top.find((b) => b.type === 'moov');
  if (!movie) {
    return null;
  }
  const tracks = [];
  for (const trak of headBoxes(bytes, movie.start, movie.end).filter((b) => b.type === 'trak')) {
    const handler = path(bytes, trak, ['mdia', 'hdlr']);
    const descriptions = path(bytes, trak, ['mdia', 'minf', 'stbl', 'stsd']);
    if (!handler || handler.end - handler.start < 12 || !descriptions) {
      continue;
    }
    const kind = fourcc(bytes, handler.start + 8);
    // Version and flags, then the entry count, then the entries.
    const [entry] = headBoxes(bytes, descriptions.start + 8, descriptions.end);
    if (!entry) {
      continue;
    }
    if (kind === 'vide') {
      tracks.push({kind: 'video', ...videoCodec(bytes, entry)});
    } else if (kind === 'soun') {
      tracks.push({kind: 'audio', codec: entry.type, profile: null});
    }
  }
  return tracks;
}

// The video track named by the server's reply to a media request (its "X-Video-Codec" header,
// read from the movie box wherever that lies in the file), in the form mp4Tracks gives; null
// when the reply names none.
export function announcedTracks(codec) {
  if (typeof codec !== 'string' || !/^[A-Za-z0-9]{4}(\.[A-Za-z0-9]+)*$/.test(codec)) {
    return null;
  }
  const type = codec.slice(0, 4);
  let profile = null;
  if ((type === 'avc1' || type === 'avc3') && /^.{4}\.[0-9A-Fa-f]{6}$/.test(codec)) {
    profile = parseInt(codec.slice(5, 7), 16);
  } else if (type === 'hvc1' || type === 'hev1') {
    const match = /^.{4}\.[ABC]?(\d+)\./.exec(codec);
    profile = match ? Number(match[1]) : null;
  }
  return [{kind: 'video', codec, profile}];
}

// The name a viewer knows a video codec by.
function codecName(track) {
  const type = track.codec.slice(0, 4);
  if (type === 'avc1' || type === 'avc3') {
    return track.profile === 110 ? 'H.264 High 10 (10 位)' : 'H.264';
  }
  if (type === 'hvc1' || type === 'hev1') {
    return 'HEVC (H.265)';
  }
  if (type === 'av01') {
    return 'AV1';
  }
  if (type === 'vp09') {
    return 'VP9';
  }
  return /^[\x20-\x7e]{4}$/.test(type) ? type : '未知';
}

// Why the video of `tracks` cannot be shown, as the text for the viewer, or null when the engine
// takes every video track (or says it may). `canPlayType` is the element's own.
export function unplayableReason(tracks, canPlayType) {
  for (const track of tracks || []) {
    if (track.kind === 'video' && canPlayType(`video/mp4; codecs="${track.codec}"`) === '') {
      return `不支持 ${codecName(track)} 视频`;
    }
  }
  return null;
}
