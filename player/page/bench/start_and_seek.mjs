// Prints how fast the player page starts and seeks in Chromium next to what a plain MP4 of the
// same content does in Chromium's own <video>, served by nginx from the same machine:
//   start   playMovie (page already loaded) to the first advancing frame; for the MP4, setting
//           src to the first advancing frame
//   seek    a seek to an arbitrary time to playing at that time, with where the first frame
//           shown after the seek lies; next to the pacing bound for that target: 10 ms plus the
//           bytes from the keyframe at or before the target up to the target's frame, streamed
//           at 16384 bytes per 10 ms
//   key     the Right key (5 s on) to playing at the new time; the page lands on a keyframe near
//           it, the MP4 5 s on exactly
// Where the page's time goes: the engine starts playing only once it holds some media beyond the
// start or the target (what it buffered when it began is printed); the "floor" is the paced
// transfer of the bytes up to there, which no page could beat, and the rest is the page's own.
// The clip is made here: 60 s, 1280x720, 3 Mbit/s H.264/AAC, a keyframe every 2 s, FLV indexed
// with yamdi, and the same streams as a faststart MP4 (needs ffmpeg, yamdi and nginx).
// Same environment as the page tests (CLIP_PAGE_SERVER, CLIP_DOC_ROOT, CLIP_SEAL); from the root:
//   node player/page/bench/start_and_seek.mjs [runs]
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {CHROMIUM_FLAGS, documentRoot, loadReadyPage, newMediaName, pollUntil, scratchDir, startServer,} from '../tests/support/harness.mjs';

const runs = Number(process.argv[2] || 7);
// Pacing of the server's media stream.
const CHUNK_BYTES = 16384;
const TICK_MS = 10;
// Seek targets: 1.1 to 1.9 s after a keyframe, spread over the clip, one per run.
const TARGETS = [7.1, 13.3, 21.5, 29.7, 35.9, 43.2, 51.6, 17.4, 25.8, 47.3];

const scratch = scratchDir();
fs.chmodSync(scratch, 0o755);

function makeClips() {
  const raw = path.join(scratch, 'raw.flv');
  const flv = path.join(scratch, 'clip.flv');
  const www = path.join(scratch, 'www');
  fs.mkdirSync(www, {mode: 0o755});
  const mp4 = path.join(www, 'clip.mp4');
  execFileSync('ffmpeg', [
    '-hide_banner',
    '-loglevel',
    'error',
    '-y',
    '-f',
    'lavfi',
    '-i',
    'testsrc2=size=1280x720:rate=25:duration=60',
    '-f',
    'lavfi',
    '-i',
    'sine=frequency=440:sample_rate=44100:duration=60',
    '-c:v',
    'libx264',
    '-preset',
    'veryfast',
    '-pix_fmt',
    'yuv420p',
    '-b:v',
    '3M',
    '-maxrate',
    '3M',
    '-bufsize',
    '3M',
    '-g',
    '50',
    '-keyint_min',
    '50',
    '-sc_threshold',
    '0',
    '-c:a',
    'aac',
    '-b:a',
    '128k',
    '-shortest',
    '-f',
    'flv',
    raw
  ]);
  execFileSync('yamdi', ['-i', raw, '-o', flv]);
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', '-i', flv, '-c', 'copy', '-movflags', '+faststart',
    mp4
  ]);
  fs.writeFileSync(
      path.join(www, 'index.html'),
      '<!DOCTYPE html><html><body style="margin:0;background:#000">' +
          '<video id="video" style="width:100%;height:100%"></video></body></html>');
  return {flv, www};
}

// Every video tag of the FLV: its offset, time, size and whether it is a keyframe.
function videoTags(file) {
  const bytes = fs.readFileSync(file);
  const tags = [];
  let offset = bytes.readUInt32BE(5) + 4;
  while (offset + 11 <= bytes.length) {
    const type = bytes[offset] & 0x1f;
    const size = bytes.readUIntBE(offset + 1, 3);
    const time = (bytes.readUIntBE(offset + 4, 3) | (bytes[offset + 7] << 24)) / 1000;
    // Video tags other than the codec's configuration (AVC packet type 0).
    if (type === 9 && bytes[offset + 12] !== 0) {
      tags.push({offset, time, end: offset + 11 + size, key: bytes[offset + 11] >> 4 === 1});
    }
    offset += 11 + size + 4;
  }
  return tags;
}

// 10 ms plus the paced time of the bytes from `fromOffset` to the end of the frame at `time`.
function pacedTime(tags, fromOffset, time) {
  const frame = tags.find((tag) => tag.time >= time - 0.0005) || tags.at(-1);
  return TICK_MS + (frame.end - fromOffset) / CHUNK_BYTES * TICK_MS;
}

function keyframeBefore(tags, time) {
  return tags.filter((tag) => tag.key && tag.time <= time + 0.0005).at(-1);
}

// 10 ms plus the paced time of the bytes from the keyframe at or before target to its frame.
function pacingBound(tags, target) {
  return pacedTime(tags, keyframeBefore(tags, target).offset, target);
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function startNginx(www) {
  const port = await freePort();
  const prefix = path.join(scratch, 'nginx');
  fs.mkdirSync(prefix);
  const conf = path.join(prefix, 'nginx.conf');
  fs.writeFileSync(conf, `worker_processes 1;
daemon off;
pid ${prefix}/nginx.pid;
error_log ${prefix}/error.log;
events { worker_connections 64; }
http {
  access_log off;
  types { video/mp4 mp4; text/html html; }
  sendfile on;
  server { listen 127.0.0.1:${port}; root ${www}; }
}
`);
  const child = spawn('nginx', ['-p', prefix, '-c', conf], {stdio: 'inherit'});
  await pollUntil(
      () => fetch(`http://127.0.0.1:${port}/index.html`).then((r) => r.ok, () => false), (ok) => ok,
      {message: 'nginx'});
  return {origin: `http://127.0.0.1:${port}`, stop: () => child.kill()};
}

// Runs in the page: starts playback and resolves with the time to the first advancing frame and
// the end of what the engine had buffered when it began to play.
async function measureStart(page, kind, arg) {
  return page.evaluate(([how, value]) => {
    const video = document.getElementById('video');
    return new Promise((resolve) => {
      const began = performance.now();
      let buffered = 0;
      video.addEventListener('playing', () => {
        buffered = video.buffered.length ? video.buffered.end(0) : 0;
      }, {once: true});
      const check = () =>
          (video.currentTime > 0 && !video.paused ?
               resolve({ms: performance.now() - began, buffered}) :
               requestAnimationFrame(check));
      if (how === 'page') {
        window.playMovie(value);
      } else {
        video.src = value;
        video.play();
      }
      check();
    });
  }, [kind, arg]);
}

// Seeks (through the seek bar for the page, currentTime for the MP4); resolves with the time
// until the video plays past the target, the media time of the first frame shown, and the end of
// what the engine had buffered past the target when the seek completed.
async function measureSeek(page, kind, target) {
  return page.evaluate(([how, to]) => {
    const video = document.getElementById('video');
    return new Promise((resolve) => {
      let firstFrame = null;
      let buffered = to;
      const began = performance.now();
      video.addEventListener('seeked', () => {
        for (let i = 0; i < video.buffered.length; i += 1) {
          if (video.buffered.start(i) <= to + 0.1 && video.buffered.end(i) > to) {
            buffered = video.buffered.end(i);
          }
        }
      }, {once: true});
      if (how === 'page') {
        const bar = document.getElementById('seek');
        bar.value = String(to);
        bar.dispatchEvent(new Event('change'));
      } else {
        video.currentTime = to;
      }
      video.requestVideoFrameCallback((now, frame) => {
        firstFrame = frame.mediaTime;
      });
      const check = () =>
          (!video.seeking && video.currentTime > to && firstFrame !== null ?
               resolve({ms: performance.now() - began, landed: firstFrame, buffered}) :
               requestAnimationFrame(check));
      check();
    });
  }, [kind, target]);
}

// The Right key for the page (5 s on, landing on a keyframe near there), 5 s on by currentTime for
// the MP4; resolves with the time until the video plays on from where the seek landed.
async function measureKeySeek(page, kind) {
  const began = await page.evaluate((how) => {
    const video = document.getElementById('video');
    window.keySeek = new Promise((resolve) => {
      video.addEventListener('seeked', () => {
        const landed = video.currentTime;
        const check = () =>
            (!video.seeking && !video.paused && video.currentTime > landed ?
                 resolve({at: performance.now(), landed}) :
                 requestAnimationFrame(check));
        check();
      }, {once: true});
    });
    const now = performance.now();
    if (how !== 'page') {
      video.currentTime += 5;
    }
    return now;
  }, kind);
  if (kind === 'page') {
    await page.keyboard.press('ArrowRight');
  }
  const {at, landed} = await page.evaluate(() => window.keySeek);
  return {ms: at - began, landed};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const {flv, www} = makeClips();
const tags = videoTags(flv);
let clip = flv;
if (process.env.CLIP_SEAL && process.env.CLIP_PAGE_SERVER) {
  clip = path.join(scratch, 'clip.flv.frmv');
  execFileSync(process.env.CLIP_SEAL, [flv, clip]);
}
const server = await startServer(documentRoot(scratch));
const nginx = await startNginx(www);
const browser = await chromium.launch({
  executablePath: process.env.CLIP_CHROMIUM || '/usr/bin/chromium',
  args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required'],
});
const figures = {
  page: {start: [], seeks: [], keys: []},
  native: {start: [], seeks: [], keys: []}
};

try {
  for (let run = 0; run < runs; run += 1) {
    const target = TARGETS[run % TARGETS.length];
    for (const kind of ['page', 'native']) {
      const context = await browser.newContext({viewport: {width: 1280, height: 720}});
      const page = await context.newPage();
      let arg;
      if (kind === 'page') {
        await loadReadyPage(page, server.origin);
        arg = newMediaName();
        await server.setMedia(arg, clip);
      } else {
        await page.goto(`${nginx.origin}/index.html`);
        arg = `${nginx.origin}/clip.mp4?run=${run}`;
      }
      figures[kind].start.push(await measureStart(page, kind, arg));
      await pollUntil(
          () => page.evaluate(() => document.getElementById('video').currentTime), (t) => t > 0.5,
          {message: 'playing'});
      const seek = await measureSeek(page, kind, target);
      figures[kind].seeks.push({target, ...seek});
      await pollUntil(
          () => page.evaluate(() => document.getElementById('video').currentTime),
          (t) => t > target + 0.5, {message: 'playing after the seek'});
      figures[kind].keys.push(await measureKeySeek(page, kind));
      await context.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
  nginx.stop();
  fs.rmSync(scratch, {recursive: true, force: true});
}

const firstKey = tags.find((tag) => tag.key);
const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;
console.log(
    `server: ${server.kind}; protected clip: ${clip !== flv}; runs: ${runs}; clip: 60 s ` +
    `1280x720 3 Mbit/s, keyframes every 2 s; first keyframe ${
        firstKey.end - firstKey.offset} bytes`);
const startMs = (kind) => median(figures[kind].start.map((start) => start.ms));
const startFloor = median(figures.page.start.map((start) => pacedTime(tags, 0, start.buffered)));
const startBuffered = median(figures.page.start.map((start) => start.buffered));
console.log(
    `start (median)  page ${ms(startMs('page'))}   native MP4 ${ms(startMs('native'))}   ratio ${
        (startMs('page') / startMs('native')).toFixed(2)} (goal <= 1.0)`);
console.log(`                the engine began with ${startBuffered.toFixed(2)} s buffered: floor ${
    ms(startFloor)} for its bytes at the written pace; page/floor ${
    (startMs('page') / startFloor).toFixed(2)}`);
console.log('seek target   bound     page  ratio  landed  buffered   floor     native MP4  landed');
figures.page.seeks.forEach((seek, i) => {
  const native = figures.native.seeks[i];
  const bound = pacingBound(tags, seek.target);
  const floor = pacedTime(tags, keyframeBefore(tags, seek.target).offset, seek.buffered);
  console.log(`${seek.target.toFixed(2).padStart(9)} s ${ms(bound)} ${ms(seek.ms)} ${
      (seek.ms / bound).toFixed(2).padStart(5)}  ${
      (seek.landed - seek.target).toFixed(3).padStart(6)} s  +${
      (seek.buffered - seek.target).toFixed(2)} s ${ms(floor)} ${ms(native.ms)}  ${
      (native.landed - native.target).toFixed(3).padStart(6)} s`);
});
const ratios = figures.page.seeks.map((seek) => seek.ms / pacingBound(tags, seek.target));
const floorRatios = figures.page.seeks.map(
    (seek) => seek.ms / pacedTime(tags, keyframeBefore(tags, seek.target).offset, seek.buffered));
console.log(`seek (median)   page ${ms(median(figures.page.seeks.map((s) => s.ms)))}   native MP4 ${
    ms(median(figures.native.seeks.map((s) => s.ms)))}   page/bound median ${
    median(ratios).toFixed(2)} (goal <= 1.2)   page/floor ${median(floorRatios).toFixed(2)}`);
const keyMs = (kind) => median(figures[kind].keys.map((key) => key.ms));
console.log(`Right key (median)  page ${ms(keyMs('page'))} (lands on a keyframe)   native MP4 ${
    ms(keyMs('native'))} (exact)   ratio ${(keyMs('page') / keyMs('native')).toFixed(2)}`);
