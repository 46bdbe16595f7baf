// Service worker of the player page: lets the video element seek in media that the server
// streams by offset.
//
// The server picks the first byte with "?start=<offset>", ignores Range headers and always answers
// 200 from that offset, with a 13-byte FLV file header first when the offset is above 0. A video
// element that seeks sends "Range: bytes=N-" and, given 200 from byte 0, fails. This worker turns
// such a request into "?start=N", drops the 13 bytes and answers 206 with the matching
// Content-Range, so seeks resume at once. Requests without a Range header pass untouched.
'use strict';

// Length of the FLV file header the server sends before the media bytes of an offset request.
const FLV_SEEK_HEADER_BYTES = 13;

// Parses a single "bytes=first-[last]" range; null for anything else (suffix or multiple ranges).
function parseByteRange(header) {
  const match = /^\s*bytes\s*=\s*(\d+)\s*-\s*(\d*)\s*$/i.exec(header || '');
  if (!match) {
    return null;
  }
  const first = Number(match[1]);
  const last = match[2] === '' ? null : Number(match[2]);
  if (!Number.isSafeInteger(first) ||
      (last !== null && (!Number.isSafeInteger(last) || last < first))) {
    return null;
  }
  return {first, last};
}

// True for a media request of this page's video element that needs the offset translation.
function isRangedMediaRequest(url, scopeOrigin, rangeHeader) {
  return url.origin === scopeOrigin && url.search.startsWith('?start=') && !!rangeHeader;
}

// URL that asks the server for the media at `url` from byte `first`.
function offsetRequestUrl(url, first) { return url.origin + url.pathname + '?start=' + first; }

// Passes `length` bytes of `body` on after dropping its first `skip` bytes; errors of the source
// (the server cut the stream) reach the consumer, which then asks again.
function sliceBody(body, skip, length) {
  const reader = body.getReader();
  let toSkip = skip;
  let left = length;
  return new ReadableStream({
    async pull(controller) {
      for (;;) {
        const {done, value} = await reader.read();
        if (done) {
          controller.close();
          return;
        }
        let chunk = value;
        if (toSkip > 0) {
          const dropped = Math.min(toSkip, chunk.byteLength);
          toSkip -= dropped;
          chunk = chunk.subarray(dropped);
        }
        if (chunk.byteLength > left) {
          chunk = chunk.subarray(0, left);
        }
        if (chunk.byteLength > 0) {
          left -= chunk.byteLength;
          controller.enqueue(chunk);
        }
        if (left === 0) {
          controller.close();
          reader.cancel().catch(() => {});
          return;
        }
        if (chunk.byteLength > 0) {
          return;
        }
      }
    },
    cancel(reason) { return reader.cancel(reason); },
  });
}

// Turns the server's answer for offset `range.first` into the 206 reply the video element expects.
function partialResponse(upstream, range) {
  if (!upstream.ok || !upstream.body) {
    return upstream;
  }
  const skip = range.first > 0 ? FLV_SEEK_HEADER_BYTES : 0;
  const announced = parseInt(upstream.headers.get('Content-Length'), 10);
  if (!Number.isFinite(announced) || announced < skip) {
    upstream.body.cancel().catch(() => {});
    return new Response(null, {status: 502, statusText: 'Bad Gateway'});
  }
  const total = range.first + announced - skip;
  if (range.first >= total) {
    upstream.body.cancel().catch(() => {});
    return new Response(null, {
      status: 416,
      statusText: 'Range Not Satisfiable',
      headers: {'Content-Range': 'bytes */' + total},
    });
  }
  const last = range.last === null ? total - 1 : Math.min(range.last, total - 1);
  const length = last - range.first + 1;
  // The server labels FLV-like extensions (and protected files) video/x-flv; media that reaches
  // the video element is never FLV (the page plays FLV through Media Source), but may be F4V.
  let type = upstream.headers.get('Content-Type') || 'video/mp4';
  if (type.startsWith('video/x-flv')) {
    type = 'video/mp4';
  }
  return new Response(sliceBody(upstream.body, skip, length), {
    status: 206,
    statusText: 'Partial Content',
    headers: {
      'Content-Type': type,
      'Content-Length': String(length),
      'Content-Range': 'bytes ' + range.first + '-' + last + '/' + total,
      'Accept-Ranges': 'bytes',
    },
  });
}

async function answerRangedRequest(request, range) {
  const url = new URL(request.url);
  const upstream = await fetch(offsetRequestUrl(url, range.first), {cache: 'no-store'});
  return partialResponse(upstream, range);
}

if (typeof module === 'object' && module.exports) {
  module.exports = {
    FLV_SEEK_HEADER_BYTES,
    parseByteRange,
    isRangedMediaRequest,
    offsetRequestUrl,
    sliceBody,
    partialResponse,
  };
} else {
  // Take over the page at once: the page starts no playback before this worker controls it.
  self.addEventListener('install', () => self.skipWaiting());
  self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
  self.addEventListener('fetch', (event) => {
    const request = event.request;
    const rangeHeader = request.headers.get('Range');
    if (request.method !== 'GET' ||
        !isRangedMediaRequest(new URL(request.url), self.location.origin, rangeHeader)) {
      return;
    }
    const range = parseByteRange(rangeHeader);
    if (range) {
      event.respondWith(answerRangedRequest(request, range));
    }
  });
}
