// Prints, for clips of 2, 8, 20 and 40 Mbit/s, how the player page keeps up with media of each
// rate next to Chromium's own <video> playing the same streams as a plain MP4 from nginx:
//   rate     bytes per second the server delivers for a plain request over 3 s (nginx: as fast as
//            it goes), beside the clip's own rate as ffprobe measures it
//   start    playMovie (page already loaded) to the first advancing frame; for the MP4, setting
//            src to the first advancing frame; the median of CLIP_STREAM_STARTS (default 3)
//            starts, each in a fresh browser context, the two players taking turns
//   seek     a seek to the middle of the clip to playing on from there
//   waiting  seconds spent in the element's waiting state (and how many times it went there)
//            during the first 30 s of playback, and during 10 s once playing after the seek
//   ahead    the most media buffered ahead of the play position meanwhile, in seconds
// The clips are made here from a noisy test source so that the encoder really spends the bits:
// 60 s each, H.264 with a keyframe every 2 s and AAC, FLV for the page (sealed when CLIP_SEAL
// and CLIP_PAGE_SERVER are set) and the same streams as a faststart MP4 for nginx (needs ffmpeg,
// ffprobe and nginx). Encoding a minute of 2160p takes minutes: with CLIP_STREAM_CLIPS set to a
// folder, the clips are kept there and made only once. Same environment as the page tests; from
// the root:
//   node player/page/bench/stream_rate.mjs [Mbit/s ...]     (default: 2 8 20 40)
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import {chromium} from 'playwright-core';

import {CHROMIUM_FLAGS, documentRoot, loadReadyPage, newMediaName, pollUntil, scratchDir, startServer} from '../tests/support/harness.mjs';

const RATES = process.argv.slice(2).map(Number).filter((n) => n > 0);
const CLIPS = (RATES.length ? RATES : [2, 8, 20, 40]).map((mbit) => ({
  mbit,
  size: mbit >= 35 ? '3840x2160' : mbit >= 8 ? '1920x1080' : '1280x720',
}));
const DURATION_S = 60;
const PLAY_S = 30;
const AFTER_SEEK_S = 10;
// Starts measured for each player and clip (CLIP_STREAM_STARTS); the median is shown.
const STARTS = Math.max(1, Number(process.env.CLIP_STREAM_STARTS) || 3);

const scratch = scratchDir();
fs.chmodSync(scratch, 0o755);
const www = path.join(scratch, 'www');
fs.mkdirSync(www, {mode: 0o755});
fs.writeFileSync(
    path.join(www, 'index.html'),
    '<!DOCTYPE html><html><body style="margin:0;background:#000">' +
        '<video id="video" style="width:100%;height:100%"></video></body></html>');

function makeClip({mbit, size}) {
  const kept = process.env.CLIP_STREAM_CLIPS || scratch;
  fs.mkdirSync(kept, {recursive: true});
  const flv = path.join(kept, `clip${mbit}.flv`);
  const mp4 = path.join(kept, `clip${mbit}.mp4`);
  if (!fs.existsSync(flv) || !fs.existsSync(mp4)) encode(mbit, size, flv, mp4);
  fs.symlinkSync(mp4, path.join(www, path.basename(mp4)));
  const probed = execFileSync('ffprobe', [
    '-v', 'error', '-show_entries', 'format=bit_rate', '-of', 'csv=p=0', flv
  ]).toString().trim();
  let served = flv;
  if (process.env.CLIP_SEAL && process.env.CLIP_PAGE_SERVER) {
    served = path.join(scratch, `clip${mbit}.flv.frmv`);
    execFileSync(process.env.CLIP_SEAL, [flv, served]);
  }
  return {mbit, size, served, mp4: path.basename(mp4), realMbit: Number(probed) / 1e6};
}

function encode(mbit, size, flv, mp4) {
  const rate = `${mbit}M`;
  execFileSync('nice', [
    '-n', '10', 'ffmpeg', '-hide_banner', '-loglevel', 'error', '-y', '-f', 'lavfi', '-i',
    `testsrc2=size=${size}:rate=30:duration=${DURATION_S},noise=alls=24:allf=t`, '-f', 'lavfi',
    '-i', `sine=frequency=440:sample_rate=44100:duration=${DURATION_S}`, '-c:v', 'libx264',
    '-preset', 'ultrafast', '-pix_fmt', 'yuv420p', '-b:v', rate, '-maxrate', rate, '-bufsize',
    `${mbit * 2}M`, '-g', '60', '-keyint_min', '60', '-sc_threshold', '0', '-c:a', 'aac', '-b:a',
    '128k', '-shortest', '-f', 'flv', flv
  ]);
  execFileSync('ffmpeg', [
    '-hide_banner', '-loglevel', 'error', '-y', '-i', flv, '-c', 'copy', '-movflags', '+faststart',
    mp4
  ]);
}

function freePort() {
  return new Promise((resolve) => {
    const probe = net.createServer().listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function startNginx() {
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

// Bytes per second of a plain GET over seconds s (or until the body ends).
async function deliveredRate(url, seconds) {
  const controller = new AbortController();
  const began = performance.now();
  let bytes = 0;
  const response = await fetch(url, {signal: controller.signal});
  const reader = response.body.getReader();
  try {
    for (;;) {
      const {done, value} = await reader.read();
      if (done) break;
      bytes += value.length;
      if (performance.now() - began >= seconds * 1000) break;
    }
  } finally {
    controller.abort();
  }
  return bytes / ((performance.now() - began) / 1000);
}

// Installed in every page: sums the time the element spends waiting, and the most media it
// holds ahead of the play position, from the moment window.watch.reset() is called.
function watchElement() {
  window.watch = {waitingMs: 0, since: null, ahead: 0, events: 0};
  const hook = () => {
    const video = document.getElementById('video');
    if (!video) {
      requestAnimationFrame(hook);
      return;
    }
    video.addEventListener('waiting', () => {
      window.watch.events += 1;
      window.watch.since ??= performance.now();
    });
    const resume = () => {
      if (window.watch.since !== null) {
        window.watch.waitingMs += performance.now() - window.watch.since;
        window.watch.since = null;
      }
    };
    video.addEventListener('playing', resume);
    video.addEventListener('timeupdate', () => {
      if (!video.seeking && video.readyState >= 3) resume();
      for (let i = 0; i < video.buffered.length; i += 1) {
        if (video.buffered.start(i) <= video.currentTime && video.buffered.end(i) > video.currentTime) {
          window.watch.ahead = Math.max(window.watch.ahead, video.buffered.end(i) - video.currentTime);
        }
      }
    });
    window.watch.reset = () => Object.assign(window.watch, {waitingMs: 0, since: null, ahead: 0, events: 0});
  };
  hook();
}

async function waitedSince(page) {
  return page.evaluate(() => {
    const w = window.watch;
    const open = w.since === null ? 0 : performance.now() - w.since;
    return {waiting: (w.waitingMs + open) / 1000, events: w.events, ahead: w.ahead};
  });
}

async function start(page, kind, arg) {
  return page.evaluate(([how, value]) => {
    const video = document.getElementById('video');
    return new Promise((resolve) => {
      const began = performance.now();
      const check = () => (video.currentTime > 0 && !video.paused ? resolve(performance.now() - began) :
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

async function seek(page, kind, to) {
  return page.evaluate(([how, target]) => {
    const video = document.getElementById('video');
    return new Promise((resolve) => {
      const began = performance.now();
      if (how === 'page') {
        const bar = document.getElementById('seek');
        bar.value = String(target);
        bar.dispatchEvent(new Event('change'));
      } else {
        video.currentTime = target;
      }
      const check = () => (!video.seeking && !video.paused && video.currentTime > target + 0.05 ?
                               resolve(performance.now() - began) :
                               requestAnimationFrame(check));
      check();
    });
  }, [kind, to]);
}

const playedTo = (page, seconds) => pollUntil(
    () => page.evaluate(() => document.getElementById('video').currentTime), (t) => t >= seconds,
    {message: `playing to ${seconds} s`, timeout: (seconds + 60) * 1000});

const clips = CLIPS.map(makeClip);
const server = await startServer(documentRoot(scratch));
const nginx = await startNginx();
const browser = await chromium.launch({
  executablePath: process.env.CLIP_CHROMIUM || '/usr/bin/chromium',
  args: [...CHROMIUM_FLAGS, '--autoplay-policy=no-user-gesture-required'],
});
// Opens the player of kind in a new browser context: the page (loaded, ready, the clip
// registered) or the plain page for nginx's MP4. Resolves to {context, page, arg}.
async function openPlayer(kind, clip) {
  const context = await browser.newContext({viewport: {width: 1280, height: 720}});
  const page = await context.newPage();
  await page.addInitScript(watchElement);
  let arg;
  if (kind === 'page') {
    await loadReadyPage(page, server.origin);
    arg = newMediaName();
    await server.setMedia(arg, clip.served);
  } else {
    await page.goto(`${nginx.origin}/index.html`);
    arg = `${nginx.origin}/${clip.mp4}`;
  }
  return {context, page, arg};
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const rows = [];
try {
  for (const clip of clips) {
    const row = {clip};
    // A start is one sample of a noisy figure: the median of STARTS, each in a fresh context,
    // the two players taking turns so that a busier moment of the machine falls on both alike.
    const starts = {page: [], native: []};
    for (let round = 0; round < STARTS; round += 1) {
      for (const kind of ['page', 'native']) {
        const player = await openPlayer(kind, clip);
        if (round === 0) {
          const url = kind === 'page' ? `${server.origin}/player/${player.arg}?start=0` : player.arg;
          row[`${kind}Rate`] = await deliveredRate(url, 3);
        }
        starts[kind].push(await start(player.page, kind, player.arg));
        await player.context.close();
      }
    }
    for (const kind of ['page', 'native']) {
      const {context, page, arg} = await openPlayer(kind, clip);
      await start(page, kind, arg);
      const result = {start: median(starts[kind]), starts: starts[kind]};
      await page.evaluate(() => window.watch.reset());
      await playedTo(page, PLAY_S);
      result.first = await waitedSince(page);
      result.seek = await seek(page, kind, DURATION_S / 2);
      await page.evaluate(() => window.watch.reset());
      await playedTo(page, DURATION_S / 2 + AFTER_SEEK_S);
      result.after = await waitedSince(page);
      row[kind] = result;
      await context.close();
    }
    rows.push(row);
  }
} finally {
  await browser.close();
  await server.close();
  nginx.stop();
  fs.rmSync(scratch, {recursive: true, force: true});
}

const mb = (bytesPerSecond) => `${(bytesPerSecond / 1e6).toFixed(2).padStart(6)} MB/s`;
const ms = (value) => `${value.toFixed(0).padStart(5)} ms`;
const s = (value) => `${value.toFixed(2).padStart(5)} s`;
console.log(`server: ${server.kind}; load average ${os.loadavg().map((l) => l.toFixed(1)).join(' ')}; ` +
            `${os.cpus().length} cores`);
console.log('clip                      delivered           start            seek       ' +
            'waiting 30 s     after seek      ahead');
for (const {clip, pageRate, nativeRate, page, native} of rows) {
  const name = `${String(clip.mbit).padStart(2)} Mbit/s ${clip.size.padEnd(9)} (${clip.realMbit.toFixed(1)})`;
  console.log(`${name}  page   ${mb(pageRate)}  ${ms(page.start)}  ${ms(page.seek)}  ${
      s(page.first.waiting)} (${page.first.events})  ${s(page.after.waiting)} (${
      page.after.events})  ${page.first.ahead.toFixed(0).padStart(3)} s`);
  console.log(`${''.padEnd(name.length)}  nginx  ${mb(nativeRate)}  ${ms(native.start)}  ${
      ms(native.seek)}  ${s(native.first.waiting)} (${native.first.events})  ${
      s(native.after.waiting)} (${native.after.events})  ${native.first.ahead.toFixed(0).padStart(3)} s`);
  console.log(`${''.padEnd(name.length)}  page/nginx start ${(page.start / native.start).toFixed(2)}  seek ${
      (page.seek / native.seek).toFixed(2)} (goal <= 1.5 for the fast clips); starts page ${
      page.starts.map((t) => t.toFixed(0)).join(' ')}, nginx ${native.starts.map((t) => t.toFixed(0)).join(' ')} ms`);
}
