// Prints how fast the player page gets going in Chromium against the server:
// page load to "ready", playMovie to the first advancing frame, a network seek to playing again,
// and the page's script heap while playing. Same environment as the page tests
// (CLIP_PAGE_SERVER, CLIP_DOC_ROOT, CLIP_CLIPS, CLIP_SEAL); run from the repository root:
//   node player/page/bench/page_timings.mjs [runs]
import fs from 'node:fs';

import {documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState,} from '../tests/support/harness.mjs';

const runs = Number(process.argv[2] || 5);
const scratch = scratchDir();
const server = await startServer(documentRoot(scratch));
const browser = await launchBrowser();
const clip = servedClip('pattern.flv', scratch);
const figures = {
  ready: [],
  playing: [],
  seek: [],
  heapMiB: []
};

try {
  for (let run = 0; run < runs; run += 1) {
    const context = await browser.newContext();
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.hostReadyAt = null;
      Object.defineProperty(window, 'external', {
        configurable: true,
        value: {onJsFuncClick: () => (window.hostReadyAt = performance.now())},
      });
    });
    await page.goto(`${server.origin}/player/player.html`);
    figures.ready.push(await pollUntil(
        () => page.evaluate(() => window.hostReadyAt), (t) => t !== null,
        {interval: 5, message: 'ready'}));

    const name = newMediaName();
    await server.setMedia(name, clip.file);
    // Timed inside the page, so the polling of this script adds nothing.
    const playing = await page.evaluate(
        (n) => new Promise((resolve) => {
          const video = document.getElementById('video');
          const started = performance.now();
          const check = () =>
              (video.currentTime > 0 ? resolve(performance.now() - started) :
                                       requestAnimationFrame(check));
          window.playMovie(n);
          check();
        }),
        name);
    figures.playing.push(playing);

    await pollUntil(
        () => videoState(page), (s) => s.currentTime > 0.3, {interval: 10, message: 'playing'});
    figures.seek.push(await page.evaluate(
        () => new Promise((resolve) => {
          const video = document.getElementById('video');
          const target = 8.5;
          const started = performance.now();
          video.currentTime = target;
          const check = () =>
              (!video.seeking && video.currentTime > target - 1.05 && video.readyState >= 3 ?
                   resolve(performance.now() - started) :
                   requestAnimationFrame(check));
          check();
        })));
    const heap =
        await page.evaluate(() => (performance.memory ? performance.memory.usedJSHeapSize : 0));
    figures.heapMiB.push(heap / 1048576);
    await context.close();
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
console.log(`server: ${server.kind}; protected clip: ${clip.protected}; runs: ${runs}`);
console.log(`page load to ready        median ${median(figures.ready).toFixed(0)} ms  max ${
    Math.max(...figures.ready).toFixed(0)} ms`);
console.log(`playMovie to playing      median ${median(figures.playing).toFixed(0)} ms  max ${
    Math.max(...figures.playing).toFixed(0)} ms`);
console.log(`seek to playing again     median ${median(figures.seek).toFixed(0)} ms  max ${
    Math.max(...figures.seek).toFixed(0)} ms`);
console.log(`script heap while playing median ${median(figures.heapMiB).toFixed(1)} MiB`);
