// What the page tests share: the server process, the clips, Chromium, and polling assertions.
//
// Environment (all optional for a run from the source tree):
//   CLIP_PAGE_SERVER  the page_test_server program; the Node stand-in when unset
//   CLIP_DOC_ROOT     folder holding player/player.html and its scripts; made from the sources when
//   unset CLIP_CLIPS        folder of the test clips; tests/clips when unset CLIP_SEAL "<program>
//   <in> <out>" that writes a protected copy; used with the real server CLIP_CHROMIUM     browser
//   to drive; /usr/bin/chromium when unset
import {execFileSync, spawn} from 'node:child_process';
import {randomUUID} from 'node:crypto';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import {after, before} from 'node:test';
import {fileURLToPath} from 'node:url';
import {chromium} from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const pageSources = path.resolve(here, '../..');
const repoRoot = path.resolve(pageSources, '../..');

export const CHROMIUM_FLAGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
];

// The page files as the build lays them out: <root>/player/{player.html, ..., mpegts.js}.
export function documentRoot(scratch) {
  if (process.env.CLIP_DOC_ROOT) {
    return process.env.CLIP_DOC_ROOT;
  }
  const root = path.join(scratch, 'docroot');
  const folder = path.join(root, 'player');
  fs.mkdirSync(folder, {recursive: true});
  for (const name of fs.readdirSync(pageSources)) {
    if (/\.(html|css|js)$/.test(name)) {
      fs.copyFileSync(path.join(pageSources, name), path.join(folder, name));
    }
  }
  fs.copyFileSync(
      path.join(repoRoot, 'node_modules/mpegts.js/dist/mpegts.js'), path.join(folder, 'mpegts.js'));
  return root;
}

export function clipPath(name) {
  return path.join(process.env.CLIP_CLIPS || path.join(pageSources, 'tests/clips'), name);
}

// The clip the server should stream: a protected copy when the real server and a sealing
// command are there (the stand-in reads plain files only), else the plain clip.
export function servedClip(name, scratch) {
  const plain = clipPath(name);
  if (!process.env.CLIP_SEAL || !process.env.CLIP_PAGE_SERVER) {
    return {file: plain, protected: false};
  }
  const sealed = path.join(scratch, name + '.frmv');
  execFileSync(process.env.CLIP_SEAL, [plain, sealed], {stdio: 'inherit', timeout: 30000});
  return {file: sealed, protected: true};
}

export function scratchDir() { return fs.mkdtempSync(path.join(os.tmpdir(), 'clip-page-')); }

export function newMediaName() { return randomUUID().replace(/-/g, '').toUpperCase(); }

// Starts the server and speaks its line protocol on stdin/stdout.
export async function startServer(docRoot) {
  const program = process.env.CLIP_PAGE_SERVER;
  const child = program ? spawn(program, [docRoot], {stdio: ['pipe', 'pipe', 'inherit']}) :
                          spawn(
                              process.execPath, [path.join(here, 'standin-server.mjs'), docRoot],
                              {stdio: ['pipe', 'pipe', 'inherit']});
  const exited =
      new Promise((resolve) => child.once('exit', (code, signal) => resolve({code, signal})));
  const lines = readline.createInterface({input: child.stdout});
  const queued = [];
  const waiters = [];
  lines.on('line', (line) => (waiters.length ? waiters.shift()(line) : queued.push(line)));

  const nextLine = (what) => {
    if (queued.length) {
      return Promise.resolve(queued.shift());
    }
    return new Promise((resolve, reject) => {
      const timer =
          setTimeout(() => reject(new Error(`server gave no ${what} within 10 s`)), 10000);
      waiters.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  };

  const first = await nextLine('port line');
  const match = /^port (\d+)$/.exec(first.trim());
  if (!match) {
    child.kill();
    throw new Error(`unexpected first line from the server: ${first}`);
  }
  const origin = `http://127.0.0.1:${match[1]}`;
  return {
    origin,
    kind: program ? 'page_test_server' : 'stand-in',
    async setMedia(name, file) {
      child.stdin.write(`media ${name} ${file}\n`);
      const answer = await nextLine('answer to "media"');
      if (answer.trim() !== 'ok') {
        throw new Error(`server refused media ${name}: ${answer}`);
      }
    },
    // Sends one command line (as "subtitles <NAME> <PATH>") that the server answers "ok".
    async command(line) {
      child.stdin.write(`${line}\n`);
      const answer = await nextLine(`answer to "${line}"`);
      if (answer.trim() !== 'ok') {
        throw new Error(`server refused "${line}": ${answer}`);
      }
    },
    // Ends the server by closing its input; it must exit 0.
    async close() {
      child.stdin.end();
      const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 10000));
      const result = await Promise.race([exited, timeout]);
      if (!result) {
        child.kill('SIGKILL');
        throw new Error('server did not exit within 10 s of the end of its input');
      }
      return result;
    },
  };
}

export function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.CLIP_CHROMIUM || '/usr/bin/chromium',
    args: CHROMIUM_FLAGS,
    timeout: 30000,
  });
}

// Polls `probe` until `accept` holds for its value; fails with the last value seen.
export async function pollUntil(
    probe, accept, {timeout = 15000, interval = 50, message = 'condition'} = {}) {
  const deadline = Date.now() + timeout;
  let last;
  for (;;) {
    last = await probe();
    if (accept(last)) {
      return last;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${timeout} ms waiting for ${message}; last value: ${
          JSON.stringify(last)}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// Loads the player page from `origin` into `page` with a window.external that takes the page's
// messages as the desktop program's view does, and waits until the page says it is ready.
export async function loadReadyPage(page, origin) {
  await page.addInitScript(() => {
    window.hostReady = false;
    Object.defineProperty(window, 'external', {
      configurable: true,
      value: {onJsFuncClick: (text) => (window.hostReady ||= text === 'ready')},
    });
  });
  await page.goto(`${origin}/player/player.html`);
  await pollUntil(() => page.evaluate(() => window.hostReady), (r) => r, {message: 'ready'});
}

// What a viewer would see of the video element and the error text.
export function videoState(page) {
  return page.evaluate(() => {
    const video = document.getElementById('video');
    const message = document.getElementById('message');
    const buffered = video.buffered;
    return {
      currentTime: video.currentTime,
      duration: video.duration,
      paused: video.paused,
      seeking: video.seeking,
      readyState: video.readyState,
      error: video.error ? video.error.code : null,
      bufferedEnd: buffered.length ? buffered.end(buffered.length - 1) : 0,
      source: video.getAttribute('src'),
      message: message.hidden ? null : document.getElementById('message-headline').textContent,
      cause: message.hidden ? null : document.getElementById('message-cause').textContent,
    };
  });
}

// The fixture of a suite that plays one clip through a server and a browser of its own: the
// fields (scratch, server, browser, clip) are filled before the suite's first test and released
// after its last. Call it inside the suite's describe.
export function servedClipSuite(clipName) {
  const suite = {};
  before(async () => {
    suite.scratch = scratchDir();
    suite.server = await startServer(documentRoot(suite.scratch));
    suite.browser = await launchBrowser();
    suite.clip = servedClip(clipName, suite.scratch);
  });
  after(async () => {
    await suite.browser?.close();
    await suite.server?.close();
    fs.rmSync(suite.scratch, {recursive: true, force: true});
  });
  return suite;
}
