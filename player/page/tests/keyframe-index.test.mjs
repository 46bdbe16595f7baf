// Seeking in FLV files without a keyframe index of their own, in Chromium against the real server:
// the page fetches the index the server builds, once, when the first seek needs it, and then seeks
// exactly as in a file whose metadata carries the index.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, it} from 'node:test';

import {clipPath, documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState,} from './support/harness.mjs';

const TEST_TIMEOUT = 60000;

// Times (ms) and offsets of the video keyframe tags of a plain FLV, found by walking its tags.
function keyframeTags(bytes) {
  const frames = [];
  for (let at = bytes.readUInt32BE(5) + 4; at + 11 <= bytes.length;) {
    const size = bytes.readUIntBE(at + 1, 3);
    const time = bytes.readUIntBE(at + 4, 3) + bytes[at + 7] * 0x1000000;
    // A keyframe picture, not the decoder configuration (AVC packet type 0) or the sequence end.
    if (bytes[at] === 9 && bytes[at + 11] >> 4 === 1 && bytes[at + 12] === 1) {
      frames.push({time, position: at});
    }
    at += 11 + size + 4;
  }
  return frames;
}

// The position of the last keyframe at or before `seconds`.
function keyframeBefore(frames, seconds) {
  return frames.filter((f) => f.time <= seconds * 1000).pop().position;
}

const startOffsets = (requests) =>
    requests.map((url) => Number(new URL(url).searchParams.get('start')));

describe(
    'seeking in FLV without its own keyframe index', {
      timeout: 300000,
      skip: !process.env.CLIP_PAGE_SERVER && 'the stand-in server builds no keyframe index',
    },
    () => {
      let scratch;
      let server;
      let browser;

      before(async () => {
        scratch = scratchDir();
        server = await startServer(documentRoot(scratch));
        browser = await launchBrowser();
      });

      after(async () => {
        await browser?.close();
        const exit = await server?.close();
        fs.rmSync(scratch, {recursive: true, force: true});
        assert.deepEqual(exit, {code: 0, signal: null});
      });

      // Plays `clip` (a clip's name, or {file, protected}) by hash in a fresh context and records
      // its media and index requests.
      async function play(t, clip) {
        const media = typeof clip === 'string' ? servedClip(clip, scratch) : clip;
        const name = newMediaName();
        await server.setMedia(name, media.file);
        const context = await browser.newContext();
        t.after(() => context.close());
        const mediaRequests = [];
        const indexRequests = [];
        context.on('request', (request) => {
          const url = request.url();
          if (request.serviceWorker()) {
            return;
          }
          if (url.includes('?start=')) {
            mediaRequests.push(url);
          } else if (url.endsWith('?index')) {
            indexRequests.push(url);
          }
        });
        const page = await context.newPage();
        // The server streams this small clip in a fraction of a second; at this rate a seek to
        // its middle, made as soon as the media is known, lies beyond what is buffered, as in a
        // long film.
        const devtools = await context.newCDPSession(page);
        await devtools.send('Network.enable');
        await devtools.send('Network.emulateNetworkConditions', {
          offline: false,
          latency: 0,
          downloadThroughput: 192 * 1024,
          uploadThroughput: -1,
        });
        await page.goto(`${server.origin}/player/player.html#${name}`);
        t.diagnostic(`protected: ${media.protected}`);
        return {page, mediaRequests, indexRequests};
      }

      const seekTo = (page, seconds) => page.evaluate((to) => {
        document.getElementById('video').currentTime = to;
      }, seconds);

      const playingAfter = (page, seconds, message) => pollUntil(
          () => videoState(page),
          (s) => !s.seeking && s.currentTime > seconds && !s.paused && s.error === null,
          {timeout: 20000, message});

      it('fetches the index at the first seek beyond the buffer and seeks to keyframes with it',
         {timeout: TEST_TIMEOUT}, async (t) => {
           const frames = keyframeTags(fs.readFileSync(clipPath('pattern-unindexed.flv')));
           const {page, mediaRequests, indexRequests} = await play(t, 'pattern-unindexed.flv');
           await pollUntil(
               () => videoState(page), (s) => s.readyState >= 1,
               {interval: 10, message: 'metadata'});
           assert.deepEqual(indexRequests, [], 'no index is asked for before a seek needs it');

           const middle = 5.5;
           await seekTo(page, middle);
           await playingAfter(page, middle + 0.5, 'playback after the seek to the middle');
           assert.equal(indexRequests.length, 1, 'the index is asked for once');
           const afterMiddle = startOffsets(mediaRequests).filter((o) => o > 0);
           assert.equal(
               afterMiddle[0], keyframeBefore(frames, middle),
               `the stream restarts at the keyframe before ${middle} s: ${afterMiddle}`);

           const end = 9.3;
           const requestsBefore = mediaRequests.length;
           await seekTo(page, end);
           const state = await pollUntil(
               () => videoState(page),
               (s) => !s.seeking && s.currentTime > end + 0.3 && s.error === null,
               {timeout: 20000, message: 'playback after the seek to the end'});
           assert.equal(state.message, null);
           assert.equal(indexRequests.length, 1, 'the index is not asked for again');
           const afterEnd = startOffsets(mediaRequests.slice(requestsBefore));
           assert.equal(
               afterEnd[0], keyframeBefore(frames, end),
               `the stream restarts at the keyframe before ${end} s: ${afterEnd}`);
         });

      // A copy of the plain `clip` whose audio and video tag times start `startMs` later, modulo
      // 2^32, as a recording of a live source stamps them; the metadata keeps its time 0.
      function restamped(clip, startMs) {
        const bytes = fs.readFileSync(clipPath(clip));
        for (let at = bytes.readUInt32BE(5) + 4; at + 11 <= bytes.length;) {
          if (bytes[at] === 8 || bytes[at] === 9) {
            const time =
                (bytes.readUIntBE(at + 4, 3) + bytes[at + 7] * 0x1000000 + startMs) % 2 ** 32;
            bytes.writeUIntBE(time % 0x1000000, at + 4, 3);
            bytes[at + 7] = Math.floor(time / 0x1000000);
          }
          at += 11 + bytes.readUIntBE(at + 1, 3) + 4;
        }
        const file = `${scratch}/from-${startMs}-${clip}`;
        fs.writeFileSync(file, bytes);
        return {file, protected: false};
      }

      // The start just before 2^31 ms is a known open fault: in some runs the page reports a
      // position near 2^32 ms. It runs and reports as a to-do until that is mended.
      const NEAR_2_31_FAULT = 'position near 2^32 ms reported in some runs, cause not found';
      for (const [where, startMs, todo] of [
               ['5 s before they wrap at 2^32 ms', 2 ** 32 - 5000, false],
               ['3 s before 2^31 ms', 2 ** 31 - 3000, NEAR_2_31_FAULT],
           ]) {
        it(`plays and seeks a recording whose tag times start ${where}`,
           {timeout: TEST_TIMEOUT, todo},
           async (t) => {
             const frames = keyframeTags(fs.readFileSync(clipPath('pattern-unindexed.flv')));
             const {page, mediaRequests, indexRequests} =
                 await play(t, restamped('pattern-unindexed.flv', startMs));
             // Every state seen: neither the length nor the position may ever show the tag times.
             const seen = [];
             const state = async () => {
               const s = await videoState(page);
               seen.push(s);
               return s;
             };
             await pollUntil(state, (s) => s.readyState >= 1, {interval: 10, message: 'metadata'});
             for (const [to, message] of [[7.5, 'past the wrap'], [2, 'back before it']]) {
               const requestsBefore = mediaRequests.length;
               await seekTo(page, to);
               await pollUntil(
                   state,
                   (s) => !s.seeking && s.currentTime > to + 0.3 && s.currentTime < to + 2 &&
                       !s.paused && s.error === null,
                   {timeout: 20000, message: `playback after the seek ${message}`});
               if (to === 7.5) {
                 const restarts = startOffsets(mediaRequests.slice(requestsBefore));
                 assert.equal(
                     restarts[0], keyframeBefore(frames, to),
                     `the stream restarts at the keyframe before ${to} s: ${restarts}`);
               }
             }
             assert.equal(indexRequests.length, 1, 'the seeks use the server\'s index');
             const longest = Math.max(...seen.map(
                 (s) => Math.max(s.currentTime, Number.isNaN(s.duration) ? 0 : s.duration)));
             assert.ok(longest < 11, `the length and position stay within the clip: ${longest} s`);
           });
      }

      it('leaves a file with its own index to its metadata', {timeout: TEST_TIMEOUT}, async (t) => {
        const {page, indexRequests} = await play(t, 'pattern.flv');
        await pollUntil(
            () => videoState(page), (s) => s.readyState >= 1, {interval: 10, message: 'metadata'});
        await seekTo(page, 5.5);
        await playingAfter(page, 6, 'playback after the seek');
        assert.deepEqual(indexRequests, []);
      });
    });
