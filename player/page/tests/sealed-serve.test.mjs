// A password-sealed clip played and sought in Chromium through `cliptool serve`, the password
// given in a file: the page sees plain media, and a seek asks for a plain-media offset. A copy
// with one chunk altered stops where that chunk begins and the page says the file is damaged.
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
        sealed = path.join(scratch, 'pattern.flv.frmv');
        const {execFileSync} = await import('node:child_process');
        execFileSync(
            process.env.CLIP_SEAL, [clipPath('pattern.flv'), sealed, passwordFile],
            {stdio: 'inherit', timeout: 30000});
        assert.equal(fs.readFileSync(sealed)[20], 2, 'the copy is of the password kind');
        browser = await launchBrowser();
      });

      after(async () => {
        await browser?.close();
        fs.rmSync(scratch, {recursive: true, force: true});
      });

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
        await page.goto(server.address);
        return {page, starts};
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

      // At the first chunk the page's first request is refused; at the third the stream ends
      // where that chunk begins and the request to go on from there is refused.
      for (const {what, chunk} of [{what: 'first', chunk: 0}, {what: 'third', chunk: 2}]) {
        const title = `says the file is damaged when its ${what} chunk fails`;
        it(title, {timeout: TEST_TIMEOUT}, async (t) => {
          const bytes = fs.readFileSync(sealed);
          bytes[HEADER + chunk * (CHUNK + TAG) + 100] ^= 0x01;
          const damaged = path.join(scratch, `damaged-${chunk}.flv.frmv`);
          fs.writeFileSync(damaged, bytes);
          const {page} = await open(t, damaged);
          const state = await pollUntil(
              () => videoState(page), (s) => s.message !== null || s.error !== null,
              {timeout: 30000, message: 'the page to report the broken media'});
          assert.equal(state.message, '无法播放该视频');
          assert.equal(state.cause, CAUSE_CORRUPTED);
          assert.ok(state.currentTime < 10, `stopped short of the end: ${state.currentTime}`);
        });
      }
    });
