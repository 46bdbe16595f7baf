// Stand-in for the page_test_server program, for working on the page without the C++ server.
// Same command line and the same answers for plain (unprotected) files:
//   standin-server.mjs <doc_root>   prints "port <N>", then reads stdin lines
//   "media <NAME> <PATH>"  makes NAME the current media for PATH, answers "ok"
//   "quit" or end of input  stops and exits 0
// One request per connection, closed after the reply; a new connection cuts every running media
// stream; "/player/<NAME>?start=<offset>" streams the media from the offset (the 13-byte FLV
// header first when the offset is above 0), 16 KiB at a time, about 10 ms apart; from 0 the reply
// names the video codec of MP4 and F4V.
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';

import {mp4Tracks} from '../../mp4-codecs.js';

const MIME_TYPES = {
  gif: 'image/gif',
  htm: 'text/html',
  html: 'text/html',
  jpg: 'image/jpeg',
  png: 'image/png',
  mp4: 'video/mp4',
  flv: 'video/x-flv',
  f4v: 'video/x-flv',
  js: 'text/javascript',
  css: 'text/css',
  svg: 'image/svg+xml',
  json: 'application/json',
};
const FLV_SEEK_HEADER = Buffer.from([0x46, 0x4c, 0x56, 0x01, 0x01, 0, 0, 0, 9, 0, 0, 0, 9]);
const CHUNK_BYTES = 16384;
// The real server writes at most every 5 ms and resumes a paused stream on a 10 ms timer, which
// in practice gives one chunk per 10 ms.
const CHUNK_GAP_MS = 10;
const MAX_REQUEST_BYTES = 8192;

const docRoot = process.argv[2];
if (!docRoot) {
  console.error('usage: standin-server.mjs <doc_root>');
  process.exit(2);
}

let current = null;
const sockets = new Set();
const streaming = new Set();

function extensionOf(name) {
  const base = name.slice(name.lastIndexOf('/') + 1);
  const dot = base.lastIndexOf('.');
  return dot < 0 ? '' : base.slice(dot + 1);
}

function reply(socket, status, text, headers, body) {
  const lines =
      [`HTTP/1.1 ${status} ${text}`, ...Object.entries(headers).map(([k, v]) => `${k}: ${v}`)];
  socket.end(
      Buffer.concat([Buffer.from(lines.join('\r\n') + '\r\n\r\n'), body || Buffer.alloc(0)]));
}

function stock(socket, status, text) {
  const body = Buffer.from(
      `<html><head><title>${text}</title></head><body><h1>${status} ${text}</h1></body></html>`);
  reply(socket, status, text, {'Content-Length': body.length, 'Content-Type': 'text/html'}, body);
}

// The video codec the real server names for MP4 and F4V, from the movie box wherever it lies.
function videoCodecHeader(mediaPath) {
  const video = (mp4Tracks(fs.readFileSync(mediaPath)) || []).find((t) => t.kind === 'video');
  return video ? `X-Video-Codec: ${video.codec}\r\n` : '';
}

function streamMedia(socket, mediaPath, start) {
  let fd;
  try {
    fd = fs.openSync(mediaPath, 'r');
  } catch {
    stock(socket, 404, 'Not Found');
    return;
  }
  const size = fs.fstatSync(fd).size;
  const first = Math.min(start, size);
  const prefix = start > 0 ? FLV_SEEK_HEADER : Buffer.alloc(0);
  const length = prefix.length + (size - first);
  const type = MIME_TYPES[extensionOf(mediaPath)];
  socket.write(
      `HTTP/1.1 200 OK\r\nContent-Type: ${
          type && type !== 'text/plain' ? type : 'video/x-flv'}\r\n` +
      `Content-Length: ${length}\r\nAccept-Ranges: bytes\r\n` +
      `${start === 0 ? videoCodecHeader(mediaPath) : ''}\r\n`);
  streaming.add(socket);
  let position = first;
  let pending = prefix;
  let open = true;
  const finish = () => {
    streaming.delete(socket);
    if (open) fs.closeSync(fd);
    open = false;
  };
  socket.once('close', finish);
  const pump = () => {
    if (!streaming.has(socket)) return;
    const buffer = Buffer.alloc(CHUNK_BYTES);
    pending.copy(buffer);
    const read = fs.readSync(fd, buffer, pending.length, CHUNK_BYTES - pending.length, position);
    position += read;
    const chunk = buffer.subarray(0, pending.length + read);
    pending = Buffer.alloc(0);
    if (position >= size) {
      finish();
      socket.end(chunk);
      return;
    }
    socket.write(chunk, (error) => {
      if (!error) setTimeout(pump, CHUNK_GAP_MS);
    });
  };
  setTimeout(pump, 10);
}

function serveFile(socket, requestPath) {
  fs.readFile(docRoot + requestPath, (error, body) => {
    if (error) {
      stock(socket, 404, 'Not Found');
      return;
    }
    const type = MIME_TYPES[extensionOf(requestPath)] || 'text/plain';
    reply(
        socket, 200, 'OK',
        {'Content-Type': type, 'Content-Length': body.length, 'Accept-Ranges': 'bytes'}, body);
  });
}

function handle(socket, uri) {
  let decoded;
  try {
    decoded = decodeURIComponent(uri.replace(/\+/g, ' '));
  } catch {
    stock(socket, 400, 'Bad Request');
    return;
  }
  if (!decoded.startsWith('/') || decoded.includes('..')) {
    stock(socket, 400, 'Bad Request');
    return;
  }
  if (decoded.endsWith('/')) decoded += 'index.html';
  const query = decoded.indexOf('?start=');
  if (query < 0) {
    serveFile(socket, decoded);
    return;
  }
  const start = Math.max(0, parseInt(decoded.slice(query + 7), 10) || 0);
  const requestPath = decoded.slice(0, query);
  if (!current || requestPath !== `/player/${current.name}`) {
    stock(socket, 404, 'Not Found');
    return;
  }
  streamMedia(socket, current.path, start);
}

const server = net.createServer((socket) => {
  for (const running of streaming) running.destroy();
  streaming.clear();
  sockets.add(socket);
  socket.on('close', () => sockets.delete(socket));
  socket.on('error', () => {});
  let received = Buffer.alloc(0);
  const onData = (data) => {
    received = Buffer.concat([received, data]);
    const end = received.indexOf('\r\n\r\n');
    if (end < 0) {
      if (received.length > MAX_REQUEST_BYTES) {
        socket.off('data', onData);
        stock(socket, 400, 'Bad Request');
      }
      return;
    }
    socket.off('data', onData);
    const [method, uri, version] =
        received.subarray(0, end).toString('latin1').split('\r\n')[0].split(' ');
    if (!method || !uri || !/^HTTP\/\d\.\d$/.test(version || '')) {
      stock(socket, 400, 'Bad Request');
      return;
    }
    handle(socket, uri);
  };
  socket.on('data', onData);
});

function quit() {
  server.close();
  for (const socket of sockets) socket.destroy();
  process.exit(0);
}

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`port ${server.address().port}\n`);
  const lines = readline.createInterface({input: process.stdin});
  lines.on('line', (line) => {
    const match = /^media (\S+) (.+)$/.exec(line.trim());
    if (match) {
      current = {name: match[1], path: path.resolve(match[2])};
      process.stdout.write('ok\n');
    } else if (line.trim() === 'quit') {
      quit();
    }
  });
  lines.on('close', quit);
});
