// Prints how long seeks take in Chromium in an FLV without a keyframe index of its own against an
// indexed copy of the same media, and how long the server takes to answer "?index" for a source
// opened afresh. Same environment as the page tests (CLIP_PAGE_SERVER, CLIP_DOC_ROOT, CLIP_SEAL);
// run from the repository root by flv_index_bench.sh, or by hand:
//   node player/page/bench/keyframe_index_seek.mjs <unindexed.flv> <indexed.flv> [runs]
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, startServer, videoState,} from '../tests/support/harness.mjs';

const [unindexedFile, indexedFile] = process.argv.slice(2, 4);
const runs = Number(process.argv[4] || 5);
if (!unindexedFile || !indexedFile) {
  console.error('usage: keyframe_index_seek.mjs <unindexed.flv> <indexed.flv> [runs]');
  process.exit(2);
}

const scratch = scratchDir();
// Protected copies when a sealing program is given, as a user would play them.
function served(file) {
  if (!process.env.CLIP_SEAL) {
    return file;
  }
  const sealed = path.join(path.dirname(file), path.basename(file) + '.frmv');
  if (!fs.existsSync(sealed) || fs.statSync(sealed).mtimeMs < fs.statSync(file).mtimeMs) {
    execFileSync(process.env.CLIP_SEAL, [file, sealed], {stdio: 'inherit'});
  }
  return sealed;
}

const server = await startServer(documentRoot(scratch));
const browser = await launchBrowser();
const clips = {
  unindexed: served(unindexedFile),
  indexed: served(indexedFile)
};
const figures = {
  unindexed: {middle: [], end: [], index: [], pageDuringScan: []},
  indexed: {middle: [], end: []},
};

// Milliseconds from setting currentTime to playing at the target again, timed inside the page.
function timedSeek(page, target) {
  return page.evaluate(
      (to) => new Promise((resolve) => {
        const video = document.getElementById('video');
        const started = performance.now();
        video.currentTime = to;
        const check = () =>
            (!video.seeking && video.readyState >= 3 && video.currentTime >= to - 2.1 ?
                 resolve(performance.now() - started) :
                 requestAnimationFrame(check));
        check();
      }),
      target);
}

try {
  for (let run = 0; run < runs; run += 1) {
    for (const kind of ['unindexed', 'indexed']) {
      let name = newMediaName();
      await server.setMedia(name, clips[kind]);
      if (kind === 'unindexed') {
        // A fresh source: the index is built for this request alone.
        const started = performance.now();
        const indexed = fetch(`${server.origin}/player/${name}?index`);
        // The scan runs on a thread of its own: the server answers other requests meanwhile.
        await new Promise((resolve) => setTimeout(resolve, 20));
        const pageStarted = performance.now();
        await (await fetch(`${server.origin}/player/player.html`)).text();
        figures.unindexed.pageDuringScan.push(performance.now() - pageStarted);
        const keyframes = (await (await indexed).json()).times.length;
        figures.unindexed.index.push(performance.now() - started);
        if (run === 0) {
          console.log(`keyframes in the index: ${keyframes}`);
        }
        // The next playback gets a source of its own, with its index to build again.
        name = newMediaName();
        await server.setMedia(name, clips[kind]);
      }
      const context = await browser.newContext();
      const page = await context.newPage();
      await page.goto(`${server.origin}/player/player.html#${name}`);
      const state = await pollUntil(
          () => videoState(page), (s) => s.currentTime > 0.3 && s.duration > 0,
          {interval: 10, timeout: 30000, message: 'playing'});
      figures[kind].middle.push(await timedSeek(page, state.duration / 2));
      figures[kind].end.push(await timedSeek(page, state.duration - 5));
      await context.close();
    }
  }
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(scratch, {recursive: true, force: true});
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const line = (label, values) =>
    console.log(`${label.padEnd(34)} median ${median(values).toFixed(0).padStart(5)} ms  max ${
        Math.max(...values).toFixed(0).padStart(5)} ms`);
console.log(`server: ${server.kind}; protected: ${!!process.env.CLIP_SEAL}; runs: ${runs}`);
line('?index on a fresh source', figures.unindexed.index);
line('page request during that scan', figures.unindexed.pageDuringScan);
line('seek to the middle, own index', figures.indexed.middle);
line('seek to the middle, built index', figures.unindexed.middle);
line('seek near the end, own index', figures.indexed.end);
line('seek near the end, built index', figures.unindexed.end);
console.log(`built / own, middle: ${
    (median(figures.unindexed.middle) / median(figures.indexed.middle)).toFixed(2)}x; end: ${
    (median(figures.unindexed.end) / median(figures.indexed.end)).toFixed(2)}x`);
