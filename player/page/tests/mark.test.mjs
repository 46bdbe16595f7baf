// The buyer's mark in Chromium: shown over a playing lesson above the subtitles and below the
// controls, moving, drawn again whenever it is removed, hidden or altered, and gone only when
// the program asks for no mark.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {loadReadyPage, newMediaName, pollUntil, servedClipSuite} from './support/harness.mjs';

const MARK = {
  label: '张三 138****1234',
  code: 'K7QM-2XDR-4HTP-9Z',
  opacity: 40,
  size: 6,
  interval: 2
};

describe('buyer mark', {timeout: 300000}, () => {
  const suite = servedClipSuite('pattern.flv');

  async function markedPage(t) {
    const context = await suite.browser.newContext({viewport: {width: 480, height: 300}});
    t.after(() => context.close());
    const page = await context.newPage();
    await loadReadyPage(page, suite.server.origin);
    const name = newMediaName();
    await suite.server.setMedia(name, suite.clip.file);
    await page.evaluate(([mark, name]) => {
      window.setMark(JSON.stringify(mark));
      window.playMovie(name);
    }, [MARK, name]);
    return page;
  }

  // What a viewer would see of the mark: its text, whether it shows and where.
  const seen = (page) => page.evaluate(() => {
    const marks = document.querySelectorAll('#player > #mark');
    if (marks.length !== 1) {
      return {count: marks.length};
    }
    const mark = marks[0];
    const style = getComputedStyle(mark);
    const box = mark.getBoundingClientRect();
    const following = (a, b) => !!(a.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
    return {
      count: 1,
      text: mark.innerText,
      shown: style.display !== 'none' && style.visibility === 'visible' && box.width > 0 &&
          box.height > 0,
      opacity: Number(style.opacity),
      inside: box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight,
      place: `${Math.round(box.left)},${Math.round(box.top)}`,
      aboveSubtitles: following(document.getElementById('subtitle-text'), mark),
      belowControls: following(mark, document.getElementById('controls')),
    };
  });
  const whole = (s) => s.count === 1 && s.shown && s.inside && s.opacity === 0.4 &&
      s.text === `${MARK.label}\n${MARK.code}`;

  it('shows the label and code over the picture, above the subtitles and below the controls, and moves',
     async (t) => {
       const page = await markedPage(t);
       const first = await pollUntil(() => seen(page), whole, {message: 'the mark'});
       assert.ok(first.aboveSubtitles && first.belowControls, JSON.stringify(first));
       await pollUntil(
           () => page.evaluate(() => document.getElementById('video').currentTime),
           (time) => time > 0.5, {message: 'playback under the mark'});
       await pollUntil(
           () => seen(page), (s) => whole(s) && s.place !== first.place,
           {timeout: 20000, message: 'the mark moving'});
     });

  it('is drawn again when removed, hidden or altered', async (t) => {
    const page = await markedPage(t);
    await pollUntil(() => seen(page), whole, {message: 'the mark'});
    const tampering = {
      'removed': () => document.getElementById('mark').remove(),
      'display none': () =>
          document.getElementById('mark').style.setProperty('display', 'none', 'important'),
      'hidden attribute': () => document.getElementById('mark').hidden = true,
      'transparent': () => document.getElementById('mark').style.opacity = '0',
      'text replaced': () => document.getElementById('mark').textContent = '',
      'moved out': () => document.body.appendChild(document.getElementById('mark')),
      'style sheet': () => {
        const sheet = document.createElement('style');
        sheet.textContent =
            '#mark, #player > div { visibility: hidden !important; color: transparent !important; }';
        document.head.appendChild(sheet);
      },
      'player font hidden': () =>
          document.getElementById('player').style.setProperty('font-size', '0', 'important'),
    };
    for (const [what, tamper] of Object.entries(tampering)) {
      await page.evaluate(`(${tamper})()`);
      await pollUntil(() => seen(page), whole, {message: `the mark back after: ${what}`});
    }
  });

  it('goes, and stays gone, when the program asks for no mark', async (t) => {
    const page = await markedPage(t);
    await pollUntil(() => seen(page), whole, {message: 'the mark'});
    const time = () => page.evaluate(() => document.getElementById('video').currentTime);
    const from = await time();
    await page.evaluate(() => window.setMark(null));
    // Through two of its intervals and several of its checks of the lesson playing on, nothing
    // draws it again.
    await pollUntil(time, (now) => now > from + 5, {timeout: 60000, message: 'playback going on'});
    assert.equal((await seen(page)).count, 0);
  });
});
