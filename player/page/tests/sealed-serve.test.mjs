// A password-sealed clip played and sought in Chromium through `cliptool serve`, the password
// given in a file: the page sees plain media, and a seek asks for a plain-media offset. A copy
// of an FLV or an MP4 with one chunk altered stops where that chunk begins and the page says the
// file is damaged.
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import {after, before, describe, it} from 'node:test';

import {clipPath, documentRoot, launchBrowser, pollUntil, scratchDir, videoState,} from './support/harness.mjs';

const TEST_TIMEOUT = 60000;
const CHUNK = 65536;
const HEADER = 176;
const TAG = 16;
const CAUSE_CORRUPTED = '文件已损坏';

// Starts `cliptool serve` on a free port and resolves to its page address and the child.
async function serve(tool, file, passwordFile, root) {
  const child = spawn(
      tool, ['serve', file, '--port', '0', '--root', root, '--password-file', passwordFile],
      {stdio: ['ignore', 'pipe', 'inherit']});
  const exited =
      new Promise((resolve) => child.once('exit', (code, signal) => resolve({code, signal})));
  const line = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({input: child.stdout});
    const timer = setTimeout(() => reject(new Error('cliptool serve printed no address')), 20000);
    lines.once('line', (text) => {
      clearTimeout(timer);
      resolve(text.trim());
    });
  });
  assert.match(line, /^http:\/\/127\.0\.0\.1:\d+\/player\/player\.html#[0-9A-F]{32}$/);
  return {
    address: line,
    async stop() {
      child.kill('SIGINT');
      return exited;
    },
  };
}

describe(
    'a password-sealed clip through cliptool serve', {
      timeout: 300000,
      skip: !(process.env.CLIP_TOOL && process.env.CLIP_SEAL) &&
          'needs cliptool (CLIP_TOOL) and the sealing helper (CLIP_SEAL)',
    },
    () => {
      let scratch;
      let browser;
      let sealed;
      let passwordFile;

      before(async () => {
        scratch = scratchDir();
        passwordFile = path.join(scratch, 'password');
        fs.writeFileSync(passwordFile, 'course password\n');
        const {execFileSync} = await import('node:child_process');
        for (const clip of ['pattern.flv', 'pattern.mp4', 'long.flv', 'lesson.mp4']) {
          const copy = path.join(scratch, `${clip}.frmv`);
          execFileSync(
              process.env.CLIP_SEAL, [clipPath(clip), copy, passwordFile],
              {stdio: 'inherit', timeout: 30000});
          assert.equal(fs.readFileSync(copy)[20], 2, 'the copy is of the password kind');
        }
        sealed = path.join(scratch, 'pattern.flv.frmv');
        browser = await launchBrowser();
      });

      after(async () => {
        await browser?.close();
        fs.rmSync(scratch, {recursive: true, force: true});
      });

      // Opens the page on `file`, with a stand-in for the desktop program that keeps the
      // positions the page reports (window.positions).
      async function open(t, file) {
        const server = await serve(process.env.CLIP_TOOL, file, passwordFile, documentRoot(scratch));
        t.after(async () => assert.deepEqual(await server.stop(), {code: 0, signal: null}));
        const context = await browser.newContext();
        t.after(() => context.close());
        const starts = [];
        context.on('request', (request) => {
          const url = new URL(request.url());
          if (url.searchParams.has('start') && !request.serviceWorker()) {
            starts.push(Number(url.searchParams.get('start')));
          }
        });
        const page = await context.newPage();
        await page.addInitScript(() => {
          window.positions = [];
          Object.defineProperty(window, 'external', {
            configurable: true,
            value: {
              onJsFuncClick: (text) => {
                if (String(text).startsWith('position:')) {
                  window.positions.push(Number(String(text).slice(9)));
                }
              },
            },
          });
        });
        await page.goto(server.address);
        return {page, starts};
      }

      // A browser with no desktop program behind the page gets the tracks clipview would offer:
      // the server lists the subtitle files beside the served file and the page shows them.
      it('shows the subtitles beside the file to a page with no program behind it',
         {timeout: TEST_TIMEOUT}, async (t) => {
           const folder = path.join(scratch, 'with-subtitles');
           fs.mkdirSync(folder, {recursive: true});
           const lesson = path.join(folder, 'pattern.flv.frmv');
           fs.copyFileSync(sealed, lesson);
           fs.writeFileSync(
               path.join(folder, 'pattern.zh-CN.srt'), '1\n00:00:00,000 --> 00:00:30,000\n你好\n');
           const server =
               await serve(process.env.CLIP_TOOL, lesson, passwordFile, documentRoot(scratch));
           t.after(async () => assert.deepEqual(await server.stop(), {code: 0, signal: null}));
           const context = await browser.newContext();
           t.after(() => context.close());
           const page = await context.newPage();
           await page.goto(server.address);
           const shown = await pollUntil(
               () => page.evaluate(() => ({
                 tracks: document.querySelectorAll('#video track').length,
                 cue: document.getElementById('subtitle-text').textContent,
                 time: document.getElementById('video').currentTime,
               })),
               (s) => s.cue === '你好' && s.time > 0, {message: 'the served track shown'});
           assert.equal(shown.tracks, 1);
         });

      // A sealed copy of `clip` with one byte of its chunk `chunk` altered.
      function damagedCopy(clip, chunk) {
        const bytes = fs.readFileSync(path.join(scratch, `${clip}.frmv`));
        bytes[HEADER + chunk * (CHUNK + TAG) + 100] ^= 0x01;
        const damaged = path.join(scratch, `damaged-${chunk}-${clip}.frmv`);
        fs.writeFileSync(damaged, bytes);
        return damaged;
      }

      // Seeks as the viewer's drag of the seek bar ends.
      function seekBar(page, to) {
        return page.evaluate((seconds) => {
          const bar = document.getElementById('seek');
          bar.value = String(seconds);
          bar.dispatchEvent(new Event('input'));
          bar.dispatchEvent(new Event('change'));
        }, to);
      }

      it('plays, and seeks by plain-media offset', {timeout: TEST_TIMEOUT}, async (t) => {
        const {page, starts} = await open(t, sealed);
        // As soon as the media is known, long before the paced stream reaches the target.
        await pollUntil(
            () => videoState(page), (s) => s.readyState >= 1, {interval: 10, message: 'metadata'});
        await page.evaluate(() => {
          document.getElementById('video').currentTime = 7.5;
        });
        const resumed = await pollUntil(
            () => videoState(page), (s) => !s.seeking && s.currentTime > 8 && s.error === null,
            {message: 'playback after the seek'});
        assert.equal(resumed.message, null);
        const plainSize = fs.statSync(clipPath('pattern.flv')).size;
        const seek = starts.find((offset) => offset > 0);
        assert.ok(seek !== undefined && seek < plainSize, `a plain-media seek offset: ${starts}`);
      });

      // At the first chunk the page's first request is refused. Further on, the stream ends where
      // the chunk begins and the request to go on from there is refused: mpegts.js reports that
      // status for FLV, while the engine's own playback of MP4 only fails, and the page then asks
      // the server what it met.
      const damages = [
        {clip: 'pattern.flv', chunk: 0, duration: 10},
        {clip: 'pattern.flv', chunk: 2, duration: 10},
        {clip: 'pattern.mp4', chunk: 0, duration: 4},
        {clip: 'pattern.mp4', chunk: 1, duration: 4},
      ];
      for (const {clip, chunk, duration} of damages) {
        const title = `says ${clip} is damaged when its chunk ${chunk} fails`;
        it(title, {timeout: TEST_TIMEOUT}, async (t) => {
          const {page} = await open(t, damagedCopy(clip, chunk));
          const state = await pollUntil(
              () => videoState(page), (s) => s.cause?.startsWith(CAUSE_CORRUPTED),
              {timeout: 30000, message: 'the page to say the file is damaged'});
          assert.equal(state.message, '无法播放该视频');
          assert.ok(state.currentTime < duration, `stopped short of the end: ${state.currentTime}`);
        });
      }
      // Damage part-way through a lesson: the media before it plays, the playback stops at its
      // end and says where the file is damaged, nothing reports the lesson as played to its end,
      // and a seek past the damage plays on with the message gone. The FLV (45 s, about 5 s a
      // chunk) arrives long before it plays, so the message must wait for the playback; the
      // engine's own playback of MP4 fails as its reading meets the damage.
      const partWay = [
        {clip: 'long.flv', chunk: 4, from: 14, past: 40},
        {clip: 'lesson.mp4', chunk: 2, from: 0, past: 16},
      ];
      for (const {clip, chunk, from, past} of partWay) {
        it(`stops at the damage in ${clip}, says where, and plays on after a seek past it`,
           {timeout: 90000}, async (t) => {
             const {page} = await open(t, damagedCopy(clip, chunk));
             const {duration} = await pollUntil(
                 () => videoState(page), (s) => s.readyState >= 1, {message: 'metadata'});
             if (from > 0) {
               await seekBar(page, from);
             }
             const stopped = await pollUntil(
                 () => videoState(page), (s) => s.message !== null,
                 {timeout: 60000, interval: 100, message: 'the message at the damage'});
             const where = /^文件已损坏，损坏处在 (\d+):(\d\d)$/.exec(stopped.cause);
             assert.ok(where, `the cause names where: ${stopped.cause}`);
             const damageAt = Number(where[1]) * 60 + Number(where[2]);
             assert.ok(stopped.paused, `the playback stands at the damage: ${JSON.stringify(stopped)}`);
             assert.ok(
                 damageAt >= Math.floor(stopped.currentTime) && damageAt < past - 2,
                 `damaged at ${damageAt} s, stopped at ${stopped.currentTime} s`);
             if (from > 0) {
               assert.ok(
                   stopped.currentTime > damageAt - 1,
                   `it played up to the damage: ${stopped.currentTime} s`);
             }
             const reported = await page.evaluate(() => window.positions);
             assert.ok(
                 reported.every((p) => p <= damageAt + 1),
                 `no position past the damage: ${reported}`);

             await seekBar(page, past);
             // The viewer presses play. The load the page starts for the seek may interrupt
             // that request (the element rejects it), and then the viewer presses it again.
             const pressPlay = () => page.evaluate(() => {
               const video = document.getElementById('video');
               if (video.paused) {
                 video.play().catch(() => {});
               }
             });
             const resumed = await pollUntil(
                 async () => {
                   await pressPlay();
                   return videoState(page);
                 },
                 (s) => s.currentTime > past + 0.5 && !s.paused && s.message === null,
                 {timeout: 30000, message: 'playback past the damage without the message'});
             assert.ok(resumed.currentTime < duration);
           });
      }
    });
