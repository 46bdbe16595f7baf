// Fragmented MP4 through Media Source. The engine's own playback reads such a file forwards only
// and cannot seek in it beyond what it has read, so a file resumed or jumped to far from its start
// would stand still or end early; Media Source takes its fragments, each rebased to count its data
// from itself. The page reads the file by byte ranges: the movie box from the stream's start, the
// fragment index at its end, and from the fragment where a time begins onwards.
import {mediaRequestUrl} from './flv-loader.js';
import {elementErrorCause, startPlaying, startPoint, video, watchJumpsGoing} from './media-element.js';
import {CAUSES, showError} from './message.js';
import {mp4Tracks} from './mp4-codecs.js';
import {fragmentAt, fragmentedMovie, fragmentIndex, fragmentIndexSize, fragmentRebaser, MFRO_BYTES} from './mp4-fragments.js';
import {applyToElement} from './settings.js';

// Media loaded ahead of the play position: the stream pauses beyond AHEAD_S and goes on below
// RESUME_S. Media more than BEHIND_S behind it is dropped, so memory stays bounded.
const AHEAD_S = 60;
const RESUME_S = 30;
const BEHIND_S = 60;
// A seek this far beyond the loaded media starts the stream anew at its fragment rather than
// waiting for the running stream to get there.
const REACH_S = 10;
// Media arriving this far ahead of the play position is appended in pieces of at least
// BATCH_BYTES.
const BATCH_AHEAD_S = 2;
const BATCH_BYTES = 256 * 1024;
// Bytes of a stream's start read for the movie box before the file is taken as not fragmented.
const MOVIE_HEAD_BYTES = 1024 * 1024;
// Cuts in a row (any other request ends the running stream) that are answered by reading on.
const MAX_RETRIES = 3;

function joined(parts) {
  const length = parts.reduce((sum, part) => sum + part.length, 0);
  const bytes = new Uint8Array(length);
  let at = 0;
  for (const part of parts) {
    bytes.set(part, at);
    at += part.length;
  }
  return bytes;
}

// Bytes of the media at `url` by range: the answer's bytes and the media's whole length.
async function readRange(url, range, signal) {
  const response = await fetch(
      mediaRequestUrl(url, 0), {headers: {Range: `bytes=${range}`}, cache: 'no-store', signal});
  const total = /\/(\d+)$/.exec(response.headers.get('Content-Range') || '');
  if (response.status !== 206 || !total) {
    throw new Error(`range ${range}: ${response.status}`);
  }
  return {bytes: new Uint8Array(await response.arrayBuffer()), length: Number(total[1])};
}

// True when the top-level boxes of `bytes` hold a whole movie box, or show there is none to come
// at the file's start (another box than those a fragmented file opens with).
function movieSettled(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let at = 0;
  while (at + 8 <= bytes.length) {
    const size = view.getUint32(at);
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
    if (type === 'moov') {
      return size < 8 || at + size <= bytes.length;
    }
    if (size < 8 || !['ftyp', 'styp', 'free', 'skip'].includes(type)) {
      return true;
    }
    at += size;
  }
  return at >= MOVIE_HEAD_BYTES;
}

// What playFragmented needs of the MP4 or F4V at `url` whose first bytes are `head`, read on from
// `reader` (the probe's stream) as far as the movie box goes: {init, movie, index, end, type}; null
// when the file is not fragmented, and an index of null when it has no fragment index or this
// engine's Media Source does not take its codecs. The index is read with requests of its own,
// which end the probe's stream.
export async function openFragmented(url, reader, head, signal) {
  let bytes = head;
  try {
    while (reader && !movieSettled(bytes) && bytes.length < MOVIE_HEAD_BYTES) {
      const {done, value} = await reader.read();
      if (done) {
        break;
      }
      bytes = joined([bytes, value]);
    }
  } catch (error) {
    // A cut probe leaves what arrived.
  }
  const movie = fragmentedMovie(bytes);
  if (!movie) {
    return null;
  }
  // A fragmented file this page cannot play through Media Source.
  const unindexed = {index: null};
  if (!window.MediaSource) {
    return unindexed;
  }
  const tracks = mp4Tracks(bytes) || [];
  const codecs =
      tracks.map((t) => (t.kind === 'audio' && t.codec === 'mp4a' ? 'mp4a.40.2' : t.codec));
  const type = `video/mp4; codecs="${codecs.join(',')}"`;
  if (!MediaSource.isTypeSupported(type)) {
    return unindexed;
  }
  try {
    const tail = await readRange(url, `-${MFRO_BYTES}`, signal);
    const indexBytes = fragmentIndexSize(tail.bytes);
    if (indexBytes < MFRO_BYTES || indexBytes > tail.length - movie.initEnd) {
      return unindexed;
    }
    const table = await readRange(url, `-${indexBytes}`, signal);
    const index = fragmentIndex(table.bytes, movie);
    if (index.length === 0 || index[index.length - 1].offset >= tail.length - indexBytes) {
      return unindexed;
    }
    return {
      init: bytes.subarray(0, movie.initEnd),
      movie,
      index,
      end: tail.length - indexBytes,
      type
    };
  } catch (error) {
    return unindexed;
  }
}

// Plays the fragmented MP4 at `url` that openFragmented opened as `opened` from `start` seconds;
// gives back what undoes the playback.
export function playFragmented(url, {init, index, end, type}, start) {
  const source = new MediaSource();
  const objectUrl = URL.createObjectURL(source);
  let buffer = null;
  // Bumped by every new stream; a stream that finds it changed stops.
  let streamId = 0;
  let request = null;
  let undone = false;
  // Time of the fragment the running stream started at.
  let streamFrom = 0;

  const settled = () => new Promise((resolve, reject) => {
    if (!buffer.updating) {
      resolve();
      return;
    }
    const done = () => {
      buffer.removeEventListener('updateend', done);
      buffer.removeEventListener('error', failed);
      resolve();
    };
    const failed = () => {
      buffer.removeEventListener('updateend', done);
      buffer.removeEventListener('error', failed);
      reject(new Error('append failed'));
    };
    buffer.addEventListener('updateend', done);
    buffer.addEventListener('error', failed);
  });

  const loadedAhead = () => {
    const ranges = video.buffered;
    for (let i = 0; i < ranges.length; i += 1) {
      if (ranges.start(i) <= video.currentTime + 0.5 && video.currentTime < ranges.end(i)) {
        return ranges.end(i) - video.currentTime;
      }
    }
    return 0;
  };
  const loadedEnd = () =>
      (video.buffered.length ? video.buffered.end(video.buffered.length - 1) : 0);

  // Drops what lies far behind the play position, then appends `bytes`; false when the stream
  // `mine` was replaced meanwhile.
  async function append(bytes, mine) {
    await settled();
    const behind = video.currentTime - BEHIND_S;
    if (mine === streamId && video.buffered.length &&
        video.buffered.start(0) < behind - BEHIND_S / 2) {
      buffer.remove(0, behind);
      await settled();
    }
    for (;;) {
      if (mine !== streamId) {
        return false;
      }
      try {
        buffer.appendBuffer(bytes);
        break;
      } catch (error) {
        // A full buffer takes the bytes once playback has used some of what it holds.
        if (error.name !== 'QuotaExceededError') {
          throw error;
        }
        await roomAhead(mine);
      }
    }
    await settled();
    return true;
  }

  const roomAhead = async (mine) => {
    while (mine === streamId && loadedAhead() > RESUME_S) {
      await new Promise((resolve) => setTimeout(resolve, 500));
    }
  };

  // Streams the media from the fragment at `offset` to the index, appending as it arrives.
  async function stream(offset) {
    streamId += 1;
    const mine = streamId;
    request?.abort();
    request = new AbortController();
    const signal = request.signal;
    let position = offset;
    let retries = 0;
    const rebase = fragmentRebaser(offset);
    while (mine === streamId && position < end) {
      try {
        const response = await fetch(
            mediaRequestUrl(url, 0),
            {headers: {Range: `bytes=${position}-${end - 1}`}, cache: 'no-store', signal});
        if (response.status !== 206) {
          throw Object.assign(new Error(`status ${response.status}`), {status: response.status});
        }
        const reader = response.body.getReader();
        let pending = [];
        const flush = async () => {
          const bytes = joined(pending);
          pending = [];
          const media = joined(rebase(bytes));
          if (media.length > 0 && !(await append(media, mine))) {
            return false;
          }
          position += bytes.length;
          retries = 0;
          return true;
        };
        try {
          for (;;) {
            const {done, value} = await reader.read();
            if (done || mine !== streamId) {
              break;
            }
            pending.push(value);
            // Well ahead of the play position the media goes in in larger pieces: a few appends
            // a second instead of a hundred.
            if ((pending.reduce((sum, part) => sum + part.length, 0) >= BATCH_BYTES ||
                 loadedAhead() < BATCH_AHEAD_S) &&
                !(await flush())) {
              break;
            }
            // Not reading holds the server's stream back until the media is wanted again.
            if (loadedAhead() > AHEAD_S) {
              await roomAhead(mine);
            }
          }
        } finally {
          // What arrived before a cut is media all the same; the next request goes on after it.
          if (mine === streamId) {
            await flush();
          }
        }
        if (mine === streamId && position < end) {
          throw new Error('stream cut');
        }
      } catch (error) {
        if (mine !== streamId || undone || video.error) {
          return;
        }
        retries += 1;
        if (error.status || retries > MAX_RETRIES) {
          showError(error.status === 422 ? CAUSES.corrupted : CAUSES.cut);
          return;
        }
      }
    }
    if (mine === streamId && position >= end && source.readyState === 'open') {
      await settled();
      source.endOfStream();
    }
  }

  // A seek outside the loaded media, and beyond what the running stream soon brings, starts the
  // stream anew at the fragment of its target.
  const onSeeking = async () => {
    const target = video.currentTime;
    const ranges = video.buffered;
    for (let i = 0; i < ranges.length; i += 1) {
      if (ranges.start(i) <= target && target < ranges.end(i)) {
        return;
      }
    }
    if (target >= streamFrom && target <= Math.max(loadedEnd(), streamFrom) + REACH_S) {
      return;
    }
    await streamAt(target);
  };

  // Starts the stream anew at the fragment of `target`.
  const streamAt = async (target) => {
    const from = fragmentAt(index, target);
    streamFrom = from.time;
    streamId += 1;
    const mine = streamId;
    request?.abort();
    try {
      await settled();
      if (mine !== streamId || source.readyState === 'closed') {
        return;
      }
      // The parser may stand inside a fragment of the stream just ended; after the end of the
      // media it stands between boxes, and an ended source takes no abort.
      if (source.readyState === 'open') {
        buffer.abort();
      }
      stream(from.offset);
    } catch (error) {
      showError(CAUSES.damaged);
    }
  };

  const onError = () => showError(elementErrorCause());

  // A jump that stands (its stream hangs, or the engine does not go on with what it has) is made
  // again with a stream of its own: a seek alone would wait on the stream that hangs, since that
  // one already brings the target.
  let stopJumpWatch = () => {};
  const restart = (target) => {
    video.pause();
    video.currentTime = target;
    streamAt(target);
    startPlaying();
  };

  const onOpen = async () => {
    URL.revokeObjectURL(objectUrl);
    try {
      buffer = source.addSourceBuffer(type);
      buffer.appendBuffer(init);
      await settled();
    } catch (error) {
      showError(CAUSES.codec);
      return;
    }
    const last = index[index.length - 1];
    const step = index.length > 1 ? (last.time - index[0].time) / (index.length - 1) : 1;
    // The movie box of a fragmented file seldom states its length; the last fragment's start plus
    // one fragment is near it, and the end of the stream sets it exactly.
    if (!(source.duration > 0 && Number.isFinite(source.duration))) {
      source.duration = last.time + step;
    }
    const from = startPoint(start, source.duration);
    const fragment = fragmentAt(index, from);
    streamFrom = fragment.time;
    video.addEventListener('seeking', onSeeking);
    video.addEventListener('error', onError);
    stopJumpWatch = watchJumpsGoing((seconds) => {
      video.currentTime = seconds;
    }, restart);
    if (from > 0) {
      video.currentTime = from;
    }
    stream(fragment.offset);
    startPlaying();
  };

  source.addEventListener('sourceopen', onOpen, {once: true});
  video.src = objectUrl;
  applyToElement();

  return () => {
    undone = true;
    streamId += 1;
    request?.abort();
    source.removeEventListener('sourceopen', onOpen);
    stopJumpWatch();
    video.removeEventListener('seeking', onSeeking);
    video.removeEventListener('error', onError);
  };
}
