// The licence screen in Chromium: each reason a licensed lesson does not play in the viewer's
// words, this machine's 机器码 with a button that copies it, the menu's 本机机器码, the rest of the
// course still within reach, and the screen giving way to the next media.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {newMediaName, pollUntil, servedClipSuite} from './support/harness.mjs';

const TEST_TIMEOUT = 90000;
const CODE = 'clip1qqqsyqcyq5rqwzqfpg9scrgwpugpzysnzs23v9ccrydpk8qarc0jqgq8dnu';

describe('licence screen', {timeout: 300000}, () => {
  const suite = servedClipSuite('pattern.flv');

  async function openPlayer(t) {
    const context = await suite.browser.newContext({viewport: {width: 640, height: 400}});
    await context.grantPermissions(
        ['clipboard-read', 'clipboard-write'], {origin: suite.server.origin});
    t.after(() => context.close());
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.hostMessages = [];
      Object.defineProperty(window, 'external', {
        configurable: true,
        value: {onJsFuncClick: (text) => window.hostMessages.push(String(text))},
      });
    });
    await page.goto(`${suite.server.origin}/player/player.html`);
    await pollUntil(() => messages(page), (m) => m.includes('ready'), {message: 'ready'});
    return page;
  }

  const messages = (page) => page.evaluate(() => window.hostMessages.slice());
  const screen = (page) => page.evaluate(() => {
    const box = document.getElementById('license');
    const visible = (id) => {
      const element = document.getElementById(id);
      return !!element.offsetParent && getComputedStyle(element).display !== 'none';
    };
    return {
      shown: visible('license'),
      headline: document.getElementById('license-headline').textContent,
      text: box.innerText,
      code: visible('license-code-block') ? document.getElementById('license-code').textContent :
                                            '',
      button: document.getElementById('license-copy').textContent,
    };
  });

  it('says why in the viewer\'s words, with the 机器码 where the seller needs it',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       // [cause, detail, headline, words expected, the 机器码 shown]
       const cases = [
         ['notfound', '', '未找到授权', /发给卖家.*拖到本窗口/s, true],
         ['othermachine', '', '授权不属于本机', /另一台电脑/, true],
         ['expired', '2026-03-01', '授权已过期', /2026-03-01 到期/, false],
         ['playsused', '', '播放次数已用完', /联系卖家/, false],
         ['clockback', '', '系统时间被调回', /系统时间改回/, false],
         ['damaged', '', '授权已损坏或被修改', /重新索取/, false],
         ['<img src=x>', '', '未找到授权', /发给卖家/, true],
       ];
       for (const [cause, detail, headline, words, withCode] of cases) {
         await page.evaluate(
             ([c, d, code]) => window.showLicense('第2课 变量.flv.frmv', c, d, code),
             [cause, detail, CODE]);
         const shown = await screen(page);
         assert.ok(shown.shown, cause);
         assert.equal(shown.headline, headline, cause);
         assert.match(shown.text, /第2课 变量\.flv\.frmv/, cause);
         assert.match(shown.text, words, cause);
         assert.equal(shown.code, withCode ? CODE : '', cause);
       }
       assert.equal(await page.locator('#license img').count(), 0, 'a cause is text, never markup');
     });

  it('copies the 机器码 and leaves the course\'s keys to the player', {timeout: TEST_TIMEOUT},
     async (t) => {
       const page = await openPlayer(t);
       await page.evaluate((list) => window.setPlaylist(list), JSON.stringify({
         current: 1,
         files: [{name: '第1课.flv'}, {name: '第2课.flv.frmv'}, {name: '第3课.flv'}]
       }));
       await page.evaluate(
           (code) => window.showLicense('第2课.flv.frmv', 'notfound', '', code), CODE);
       await page.locator('#player').hover();
       await page.locator('#license-copy').click();
       await pollUntil(() => screen(page), (s) => s.button === '已复制', {message: 'copied'});
       assert.equal(await page.evaluate(() => navigator.clipboard.readText()), CODE);

       // [key, what the host is asked]: nothing here waits for an answer, so nothing is asked.
       for (const [key, expected] of [['n', 'play:2'], ['p', 'play:0'], ['Enter', null]]) {
         await page.evaluate(() => {
           window.hostMessages.length = 0;
         });
         await page.keyboard.press(key);
         await page.evaluate(() => window.external.onJsFuncClick('marker'));
         const heard = (await pollUntil(() => messages(page), (m) => m.includes('marker')))
                           .filter((m) => m !== 'marker' && !m.startsWith('position:'));
         assert.deepEqual(heard, expected ? [expected] : [], key);
       }
       assert.ok((await screen(page)).shown, 'the screen stays until other media plays');

       const name = newMediaName();
       await suite.server.setMedia(name, suite.clip.file);
       await page.evaluate((media) => window.playMovie(media), name);
       await pollUntil(() => screen(page), (s) => !s.shown, {message: 'the screen to give way'});
     });

  it('shows the 机器码 from the menu\'s 本机机器码', {timeout: TEST_TIMEOUT}, async (t) => {
    const page = await openPlayer(t);
    await page.locator('#player').click({button: 'right', position: {x: 100, y: 100}});
    await page.locator('[data-command="machinecode"]').click();
    await pollUntil(() => messages(page), (m) => m.includes('machinecode'), {message: 'asked'});
    await page.evaluate((code) => window.showMachineCode(code), CODE);
    const shown = await screen(page);
    assert.equal(shown.headline, '本机机器码');
    assert.equal(shown.code, CODE);
  });
});
