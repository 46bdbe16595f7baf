// A service worker that an earlier install of the page left registered in the browser's data: the
// page removes it before it plays, and plays the media it was opened with all the same.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, it} from 'node:test';

import {documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState} from './support/harness.mjs';

describe('service worker left from an earlier install', {timeout: 120000}, () => {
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
    await server?.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  });

  it('is unregistered before playback, which goes on under it', {timeout: 60000}, async (t) => {
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    const registrations = () =>
        page.evaluate(() => navigator.serviceWorker.getRegistrations().then((all) => all.length));
    // Any script of the page's folder that runs in a worker stands in for the old one.
    await page.goto(`${server.origin}/player/player.html`);
    await page.evaluate(async () => {
      await navigator.serviceWorker.register('stall-watch.js', {type: 'module', scope: './'});
      await navigator.serviceWorker.ready;
    });
    assert.equal(await registrations(), 1);

    const name = newMediaName();
    await server.setMedia(name, servedClip('pattern.mp4', scratch).file);
    await page.goto('about:blank');
    await page.goto(`${server.origin}/player/player.html#${name}`);
    assert.ok(await page.evaluate(() => !!navigator.serviceWorker.controller),
              'the page loaded under the old worker');
    await pollUntil(() => videoState(page), (s) => s.currentTime > 1 && s.message === null,
                    {message: 'playback under the old worker'});
    assert.equal(await registrations(), 0);
  });
});
