// The player page in Chromium against the server: what a viewer sees when media plays, seeks,
// gets cut by another request, is stopped and replaced, and when it cannot be played.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {clipPath, documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState,} from './support/harness.mjs';

const ERROR_TEXT = '无法播放该视频';
const CAUSE_MISSING = '文件不存在或无法读取';
const CAUSE_DAMAGED = '文件不是受保护的视频，或已损坏';
const CAUSE_CUT = '视频流中断，无法继续读取';
const CAUSE_CHANGED = '远程文件已更改，请重新打开';
const TEST_TIMEOUT = 45000;

// Start offsets of the media requests the page made, in order.
function startOffsets(requests) {
  return requests.map((url) => Number(new URL(url).searchParams.get('start')));
}

// True when an FLV video keyframe tag begins at `offset` of `bytes`.
function isKeyframeTag(bytes, offset) {
  return bytes[offset] === 9 && bytes[offset + 11] >> 4 === 1;
}

describe('player page', {timeout: 240000}, () => {
  let scratch;
  let server;
  let browser;
  let flv;
  let mp4;
  let noise;

  before(async () => {
    scratch = scratchDir();
    server = await startServer(documentRoot(scratch));
    browser = await launchBrowser();
    flv = servedClip('pattern.flv', scratch);
    // A protected MP4 is announced as FLV by the server; the page must tell it by its bytes.
    mp4 = servedClip('pattern.mp4', scratch);
    noise = path.join(scratch, 'noise.frmv');
    fs.writeFileSync(noise, Buffer.from(Array.from({length: 65536}, (_, i) => (i * 7919) % 251)));
  });

  after(async () => {
    await browser?.close();
    const exit = await server?.close();
    fs.rmSync(scratch, {recursive: true, force: true});
    assert.deepEqual(
        exit, {code: 0, signal: null}, 'the server exits cleanly at the end of its input');
  });

  // Opens the page in a fresh context; `host` installs a stand-in for the desktop program's bridge.
  async function openPlayer(t, {hash = '', host = false} = {}) {
    const context = await browser.newContext();
    t.after(() => context.close());
    const mediaRequests = [];
    const otherRequests = [];
    context.on('request', (request) => {
      const url = request.url();
      (url.includes('?start=') && !request.serviceWorker() ? mediaRequests : otherRequests)
          .push(url);
    });
    const page = await context.newPage();
    if (host) {
      await page.addInitScript(() => {
        window.hostMessages = [];
        Object.defineProperty(window, 'external', {
          configurable: true,
          value: {onJsFuncClick: (text) => window.hostMessages.push(String(text))},
        });
      });
    }
    await page.goto(`${server.origin}/player/player.html${hash}`);
    return {page, mediaRequests, otherRequests};
  }

  async function playByHash(t, media) {
    const name = newMediaName();
    await server.setMedia(name, media.file);
    return {name, ...(await openPlayer(t, {hash: `#${name}`}))};
  }

  const playingPast = (page, seconds, message) => pollUntil(
      () => videoState(page), (s) => s.currentTime > seconds && !s.paused && s.error === null,
      {message: message || `playback past ${seconds} s`});

  it('tells the host it is ready and plays the FLV the host asks for', {timeout: TEST_TIMEOUT},
     async (t) => {
       t.diagnostic(`server: ${server.kind}; protected clips: ${flv.protected}`);
       const {page, otherRequests} = await openPlayer(t, {host: true});
       await pollUntil(
           () => page.evaluate(() => window.hostMessages), (m) => m.length > 0, {message: 'ready'});
       assert.deepEqual(await page.evaluate(() => window.hostMessages), ['ready']);

       const name = newMediaName();
       await server.setMedia(name, flv.file);
       const loadedBefore = otherRequests.length;
       await page.evaluate((n) => {
         window.stop();
         window.playMovie(n);
       }, name);
       const state = await playingPast(page, 1.5);
       assert.ok(Math.abs(state.duration - 10) < 0.5, `duration ${state.duration}`);
       assert.equal(state.message, null);
       assert.deepEqual(
           otherRequests.slice(loadedBefore), [], 'nothing but media is loaded while playing');
     });

  it('seeks to the middle over the network and plays on from the keyframe before it',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const {page, mediaRequests} = await playByHash(t, flv);
       // Seek as soon as the media is known, long before the paced download reaches the middle.
       await pollUntil(
           () => videoState(page), (s) => s.readyState >= 1, {interval: 10, message: 'metadata'});
       const target = 5.5;
       await page.evaluate((to) => {
         document.getElementById('video').currentTime = to;
       }, target);

       const resumed = await pollUntil(
           () => videoState(page), (s) => !s.seeking && s.currentTime > target + 0.5,
           {message: 'playback after the seek'});
       assert.equal(resumed.error, null);
       const offsets = startOffsets(mediaRequests);
       const seekOffset = offsets.find((o) => o > 0);
       assert.ok(seekOffset !== undefined, `a request with a start offset, got ${offsets}`);
       const plain = fs.readFileSync(clipPath('pattern.flv'));
       assert.ok(isKeyframeTag(plain, seekOffset), `offset ${seekOffset} starts a keyframe tag`);
       // The keyframe that was asked for is the last one before the target (one per second).
       const seekTimes = await page.evaluate(() => {
         const video = document.getElementById('video');
         return Array.from({length: video.buffered.length}, (_, i) => video.buffered.start(i));
       });
       assert.ok(
           seekTimes.some((s) => s > target - 1.2 && s <= target + 0.05),
           `buffered ranges start near the keyframe before ${target}: ${seekTimes}`);
     });

  it('plays on when another request cuts the stream', {timeout: TEST_TIMEOUT}, async (t) => {
    const {page, mediaRequests} = await playByHash(t, flv);
    await pollUntil(
        () => videoState(page), (s) => s.readyState >= 1, {interval: 10, message: 'metadata'});
    // Any new connection makes the server end the running stream, as an image of a page would.
    await page.evaluate(() => {
      new Image().src = `/player/poster-${Date.now()}.png`;
    });

    const state = await pollUntil(
        () => videoState(page), (s) => s.bufferedEnd > s.duration - 0.5 && s.currentTime > 1,
        {message: 'the whole clip buffered and playing'});
    assert.equal(state.error, null);
    assert.equal(state.message, null);
    const offsets = startOffsets(mediaRequests);
    assert.ok(
        offsets.length >= 2 && offsets.slice(1).every((o) => o > 0),
        `the page reconnected at the byte where the cut left it: ${offsets}`);
    await playingPast(page, state.currentTime + 0.5, 'playback going on');
  });

  it('stops, then plays another name', {timeout: TEST_TIMEOUT}, async (t) => {
    const {page, mediaRequests} = await playByHash(t, flv);
    await playingPast(page, 0.5);

    await page.evaluate(() => window.stop());
    const stopped = await videoState(page);
    assert.equal(stopped.paused, true);
    assert.equal(stopped.source, null);
    const requestsWhenStopped = mediaRequests.length;

    const next = newMediaName();
    await server.setMedia(next, mp4.file);
    await page.evaluate((n) => window.playMovie(n), next);
    const state = await playingPast(page, 0.5);
    assert.ok(Math.abs(state.duration - 4) < 0.5, `the MP4 plays now (duration ${state.duration})`);
    assert.ok(
        mediaRequests.slice(requestsWhenStopped).every((url) => url.includes(next)),
        'only the new name is requested after stop');
  });

  it('plays MP4 by byte ranges from the server, and seeks in it', {timeout: TEST_TIMEOUT},
     async (t) => {
       const name = newMediaName();
       await server.setMedia(name, mp4.file);
       const {page} = await openPlayer(t, {hash: `#${name}`});
       const partial = [];
       page.on('response', (response) => {
         if (response.url().includes(name) && response.status() === 206) {
           partial.push([response.fromServiceWorker(), response.headers()['content-range']]);
         }
       });

       await playingPast(page, 1);
       await page.evaluate(() => {
         document.getElementById('video').currentTime = 2.5;
       });
       const state = await playingPast(page, 2.8, 'playback after the seek');
       assert.equal(state.message, null);
       assert.ok(
           partial.length > 0 &&
               partial.every(([fromWorker, range]) => !fromWorker && /^bytes \d+-\d+\/\d+$/.test(range)),
           `ranged answers from the server: ${JSON.stringify(partial)}`);
       assert.deepEqual(
           await page.evaluate(() => navigator.serviceWorker.getRegistrations().then((r) => r.length)),
           0, 'no service worker is registered');
     });

  for (const [what, file, cause] of [
           ['a name the server does not know', () => null, CAUSE_MISSING],
           // Bytes of no media at all, under the name of a protected file.
           ['a file that is no video', () => noise, CAUSE_DAMAGED],
  ]) {
    it(`shows the error text and its cause for ${what}`, {timeout: TEST_TIMEOUT}, async (t) => {
      const name = newMediaName();
      if (file()) {
        await server.setMedia(name, file());
      }
      const {page} = await openPlayer(t, {hash: `#${name}`});
      const state = await pollUntil(
          () => videoState(page), (s) => s.message !== null, {message: 'the error text'});
      assert.deepEqual([state.message, state.cause], [ERROR_TEXT, cause]);
    });
  }

  it('shows the cause the host found, and the error text alone for a cause it does not know',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const {page} = await openPlayer(t);
       await pollUntil(
           () => page.evaluate(() => typeof window.showFailure), (type) => type === 'function',
           {message: 'the page'});
       for (const [cause, shown] of [
                ['missing', CAUSE_MISSING],
                ['damaged', CAUSE_DAMAGED],
                ['remote:403', '远程文件无法访问（HTTP 403）'],
                ['remote', '远程文件无法访问'],
                ['changed', CAUSE_CHANGED],
                ['remote:4031', ''],
                ['<b>missing</b>', ''],
                ['toString', ''],
       ]) {
         await page.evaluate((c) => {
           window.stop();
           window.showFailure(c);
         }, cause);
         const state = await videoState(page);
         assert.deepEqual([state.message, state.cause], [ERROR_TEXT, shown], cause);
       }
       // A file replaced on its server cuts its stream: the host's word replaces the cut shown
       // first, and what fails after it does not replace it.
       await page.evaluate(() => {
         window.stop();
         window.showFailure('cut');
         window.showFailure('changed');
         window.showFailure('missing');
       });
       const state = await videoState(page);
       assert.deepEqual([state.message, state.cause], [ERROR_TEXT, CAUSE_CHANGED]);
     });

  it('says the stream was cut when the server is gone', {timeout: TEST_TIMEOUT}, async (t) => {
    // A server of its own, which ends once the page has loaded and before the media is asked for.
    const own = await startServer(documentRoot(scratch));
    const name = newMediaName();
    await own.setMedia(name, flv.file);
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(`${own.origin}/player/player.html`);
    await pollUntil(
        () => page.evaluate(() => typeof window.playMovie), (type) => type === 'function',
        {message: 'the page'});
    await own.close();
    await page.evaluate((n) => window.playMovie(n), name);
    const state = await pollUntil(
        () => videoState(page), (s) => s.message !== null, {message: 'the error text'});
    assert.deepEqual([state.message, state.cause], [ERROR_TEXT, CAUSE_CUT]);
  });
});
