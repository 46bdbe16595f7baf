// Watching a course in Chromium: the list panel with each file's state, a click and the n/p
// keys asking the host for a file, the countdown to the next file and its cancel, and the
// subtitle tracks shown and cycled. A stand-in host records what the page asks for and, like
// the desktop program, answers "play:<i>" by handing in the list and playing that file.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {describe, it} from 'node:test';

import {newMediaName, pollUntil, servedClipSuite, videoState} from './support/harness.mjs';

const TEST_TIMEOUT = 90000;
// Seconds the page counts down before the next file (countdown.js).
const COUNTDOWN_S = 5;

describe('course playlist', {timeout: 600000}, () => {
  const suite = servedClipSuite('pattern.flv');

  async function openPlayer(t) {
    const context = await suite.browser.newContext({viewport: {width: 640, height: 400}});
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
  const waitForMessage = (page, text) =>
      pollUntil(() => messages(page), (m) => m.includes(text), {message: `"${text}" to the host`});

  function playlist(current, count = 3) {
    const files = [
      {name: '第1课 开始.flv', duration: 100, state: 'watched', share: 1},
      {name: '第2课 变量.flv', duration: 600, state: 'started', share: 0.4},
      {name: '第10课 循环.flv', duration: null, state: 'new', share: 0},
    ].slice(0, count);
    return JSON.stringify({current, files});
  }

  // What the desktop program does for "play:<i>": the list, the subtitles, then the file.
  async function hostPlays(page, current, {count = 3, tracks = [], subtitleFiles = []} = {}) {
    const name = newMediaName();
    await suite.server.setMedia(name, suite.clip.file);
    for (const file of subtitleFiles) {
      await suite.server.command(`subtitles ${name} ${file}`);
    }
    await page.evaluate(([list, subtitles, media]) => {
      window.hostMessages.length = 0;
      window.setPlaylist(list);
      window.setSubtitles(subtitles);
      window.playMovie(media);
    }, [playlist(current, count), JSON.stringify({tracks}), name]);
  }

  const panelState = (page) => page.evaluate(() => {
    const panel = document.getElementById('playlist');
    return {
      shown: !panel.hidden && getComputedStyle(panel).display !== 'none',
      entries: Array.from(
          panel.querySelectorAll('li.entry'),
          (item) => ({
            text: item.textContent,
            current: item.classList.contains('current'),
            state: ['new', 'started', 'watched'].find((s) => item.classList.contains(s)),
          })),
      focus: document.activeElement ? document.activeElement.id : null,
    };
  });

  it('the list shows each file with its state; a click plays one, and it never keeps the keys',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await hostPlays(page, 1);
       assert.equal((await panelState(page)).shown, false, 'hidden until asked for');
       await page.keyboard.press('i');
       const shown = await pollUntil(() => panelState(page), (s) => s.shown, {message: 'panel'});
       assert.deepEqual(
           shown.entries.map((e) => [e.current, e.state]),
           [[false, 'watched'], [true, 'started'], [false, 'new']]);
       assert.match(shown.entries[0].text, /第1课 开始\.flv.*1:40.*已看完/);
       // The file playing: the host's word until it has played a second, then the element's.
       assert.match(shown.entries[1].text, /10:00.*40%|0:10.*\d%/);
       assert.doesNotMatch(shown.entries[2].text, /%|已看完/);

       await page.locator('#playlist li.entry').nth(2).click();
       await waitForMessage(page, 'play:2');
       const after = await panelState(page);
       assert.equal(after.focus, 'player', 'the player keeps the keyboard');
       await page.keyboard.press('i');
       await pollUntil(() => panelState(page), (s) => !s.shown, {message: 'panel hidden by i'});
       // The list button shows it as well.
       await page.locator('#video').hover();
       await page.locator('#list').click();
       await pollUntil(() => panelState(page), (s) => s.shown, {message: 'panel by its button'});
     });

  it('the list shows the file playing with its length and a share that follows the time shown',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       // The host knows neither the length nor any progress of the third file.
       await hostPlays(page, 2);
       await pollUntil(
           () => videoState(page), (s) => s.currentTime > 1.5 && !s.paused, {message: 'playback'});
       await page.evaluate(() => document.getElementById('video').pause());
       await page.keyboard.press('i');
       const shown = await pollUntil(
           () => page.evaluate(() => {
             const video = document.getElementById('video');
             const item = document.querySelectorAll('#playlist li.entry')[2];
             return {
               text: item ? item.textContent : '',
               time: document.getElementById('time').textContent,
               percent: Math.floor(video.currentTime / video.duration * 100),
               length: Math.round(video.duration),
             };
           }),
           (s) => s.text.includes('%'), {message: 'the share of the file playing'});
       const lengthShown = `0:${String(shown.length).padStart(2, '0')}`;
       assert.ok(shown.time.endsWith(lengthShown), shown.time);
       assert.match(shown.text, new RegExp(`${lengthShown}.* ${shown.percent}%`));
       // It goes on while the list shows.
       await page.evaluate(() => document.getElementById('video').play());
       await pollUntil(
           () =>
               page.evaluate(() => document.querySelectorAll('#playlist li.entry')[2].textContent),
           (text) => !text.includes(` ${shown.percent}%`), {message: 'the share follows playback'});
     });

  it('n and p, and the buttons, ask for the next and previous file but not past either end',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       const cases = [
         // [current file, key or button, what the host is asked, or null for nothing]
         [0, 'p', null],
         [0, 'n', 'play:1'],
         [1, 'p', 'play:0'],
         [2, 'n', null],
         [1, '#next', 'play:2'],
         [1, '#previous', 'play:0'],
       ];
       for (const [current, action, expected] of cases) {
         await hostPlays(page, current);
         if (action.startsWith('#')) {
           await page.locator('#video').hover();
           await page.locator(action).click();
         } else {
           await page.keyboard.press(action);
         }
         // Each action is followed by a marker; the host must have heard the request (or
         // nothing) by the time the marker arrives.
         await page.evaluate(() => window.external.onJsFuncClick('marker'));
         const heard = await waitForMessage(page, 'marker');
         const asked = heard.filter((m) => m.startsWith('play:'));
         assert.deepEqual(asked, expected ? [expected] : [], `${action} on file ${current}`);
       }
     });

  const countdownState = (page) => page.evaluate(() => {
    const box = document.getElementById('countdown');
    return {shown: !box.hidden, text: box.textContent};
  });

  // Plays file current of the list to its end.
  async function playToEnd(page, current, count = 3) {
    await hostPlays(page, current, {count});
    await pollUntil(
        () => videoState(page), (s) => s.currentTime > 0.2 && !s.paused, {message: 'playback'});
    await page.evaluate(() => {
      const video = document.getElementById('video');
      video.currentTime = video.duration - 0.3;
    });
    await pollUntil(
        () => page.evaluate(() => document.getElementById('video').ended), Boolean,
        {message: 'the end of the file'});
  }

  it('at the end the next file follows after a visible countdown; the last file just ends',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await playToEnd(page, 0);
       const shown =
           await pollUntil(() => countdownState(page), (s) => s.shown, {message: 'the countdown'});
       assert.match(shown.text, /第2课 变量\.flv/);
       await pollUntil(
           () => messages(page), (m) => m.includes('play:1'),
           {timeout: (COUNTDOWN_S + 3) * 1000, message: 'play:1 after the countdown'});
       assert.ok((await messages(page)).includes('countdown:on'));

       await playToEnd(page, 2);
       await page.evaluate(() => window.external.onJsFuncClick('marker'));
       await waitForMessage(page, 'marker');
       assert.equal((await countdownState(page)).shown, false, 'no countdown after the last file');
     });

  it('a click or Escape cancels the countdown, and the setting turns it off',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       for (const cancel of ['Escape', 'click', 'picture']) {
         await playToEnd(page, 0);
         await pollUntil(() => countdownState(page), (s) => s.shown, {message: 'the countdown'});
         if (cancel === 'Escape') {
           await page.keyboard.press('Escape');
         } else if (cancel === 'click') {
           await page.locator('#countdown-cancel').click();
         } else {
           await page.mouse.click(40, 40);
         }
         await pollUntil(
             () => countdownState(page), (s) => !s.shown, {message: `${cancel} cancels`});
         assert.ok((await messages(page)).includes('countdown:off'));
         // The cancelled countdown's time runs out without asking for the next file.
         await page.waitForTimeout((COUNTDOWN_S + 1) * 1000);
         assert.equal((await messages(page)).filter((m) => m.startsWith('play:')).length, 0);
         assert.ok(
             (await videoState(page)).paused, 'a click on the picture does not start it over');
       }
       // Turned off in the list panel, where the choice goes to the host with the settings.
       await page.keyboard.press('i');
       await page.locator('#auto-next').uncheck();
       const sent = (await messages(page)).filter((m) => m.startsWith('settings:')).at(-1);
       assert.equal(JSON.parse(sent.slice('settings:'.length)).autoNext, false);
       await page.keyboard.press('i');
       await playToEnd(page, 0);
       await page.evaluate(() => window.external.onJsFuncClick('marker'));
       await waitForMessage(page, 'marker');
       assert.equal((await countdownState(page)).shown, false, 'no countdown when turned off');
     });

  it('before anything plays, recent files show with their folder and progress; a click or key resumes',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await page.evaluate(() => window.showRecent(JSON.stringify([
         {name: '第3课.flv.frmv', folder: 'Python 入门', state: 'started', share: 0.25},
         {name: '第1课.flv.frmv', folder: '线性代数', state: 'watched', share: 1},
       ])));
       const recent = await page.evaluate(() => {
         const box = document.getElementById('recent');
         return {shown: !box.hidden, text: box.textContent};
       });
       assert.ok(recent.shown);
       assert.match(
           recent.text,
           /继续观看.*1.*第3课\.flv\.frmv.*Python 入门.*25%.*第1课.*线性代数.*已看完/s);
       await page.locator('#recent li.entry').nth(1).click();
       await waitForMessage(page, 'resume:1');
       await page.keyboard.press('1');
       await waitForMessage(page, 'resume:0');
       await page.keyboard.press('3');
       await page.evaluate(() => window.external.onJsFuncClick('marker'));
       assert.ok(!(await waitForMessage(page, 'marker')).includes('resume:2'), 'no third file');
       await hostPlays(page, 0);
       await pollUntil(
           () => page.evaluate(() => document.getElementById('recent').hidden), Boolean,
           {message: 'the recent files give way to playback'});
     });

  it('a file waiting for its password says so; its button, Enter, Space and play ask again, and the course stays reachable',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await page.evaluate(() => window.showRecent(JSON.stringify([{name: '第3课.flv.frmv'}])));
       // What the desktop program does after the password dialog's Cancel.
       await page.evaluate((list) => {
         window.stop();
         window.setPlaylist(list);
         window.showLocked('第2课 变量.flv.frmv');
       }, playlist(1));
       const locked = () => page.evaluate(() => {
         const box = document.getElementById('locked');
         return {
           shown: !box.hidden && getComputedStyle(box).display !== 'none',
           text: box.textContent,
           recent: !document.getElementById('recent').hidden,
           focus: document.activeElement ? document.activeElement.id : null,
         };
       });
       const shown = await locked();
       assert.ok(shown.shown, 'the page says the file waits');
       assert.match(shown.text, /第2课 变量\.flv\.frmv.*密码/s);
       assert.equal(shown.recent, false, 'the recent files give way');
       assert.equal(shown.focus, 'player', 'the player has the keys');

       // [key or element clicked, what the host is asked, or null for nothing]
       const cases = [
         ['#locked-ask', 'unlock'],
         ['Enter', 'unlock'],
         [' ', 'unlock'],
         ['k', 'unlock'],
         ['#play', 'unlock'],
         ['n', 'play:2'],
         ['p', 'play:0'],
         ['#next', 'play:2'],
         ['Control+Enter', null],
       ];
       for (const [action, expected] of cases) {
         await page.evaluate(() => {
           window.hostMessages.length = 0;
         });
         if (action.startsWith('#')) {
           await page.locator('#player').hover();
           await page.locator(action).click();
         } else {
           await page.keyboard.press(action === ' ' ? 'Space' : action);
         }
         await page.evaluate(() => window.external.onJsFuncClick('marker'));
         const heard = (await waitForMessage(page, 'marker')).filter((m) => m !== 'marker');
         assert.deepEqual(heard, expected ? [expected] : [], `${action}`);
         assert.equal((await videoState(page)).paused, true, `${action} plays nothing`);
       }
       await page.keyboard.press('i');
       await pollUntil(() => panelState(page), (s) => s.shown, {message: 'the list by i'});
       await page.keyboard.press('i');
       // A key held down asks once.
       await page.evaluate(() => {
         window.hostMessages.length = 0;
       });
       await page.keyboard.down('Enter');
       for (let i = 0; i < 3; ++i) {
         await page.evaluate(
             () =>
                 window.dispatchEvent(new KeyboardEvent('keydown', {key: 'Enter', repeat: true})));
       }
       await page.keyboard.up('Enter');
       await page.evaluate(() => window.external.onJsFuncClick('marker'));
       assert.deepEqual(
           (await waitForMessage(page, 'marker')).filter((m) => m === 'unlock'), ['unlock']);

       // The password given, the file plays in its place.
       await hostPlays(page, 1);
       await pollUntil(locked, (s) => !s.shown, {message: 'the file takes the place of the words'});
       await pollUntil(
           () => videoState(page), (s) => s.currentTime > 0.5 && !s.paused, {message: 'playback'});
       // Space is the player's again.
       await page.keyboard.press('Space');
       await pollUntil(() => videoState(page), (s) => s.paused, {message: 'Space pauses'});
     });

  it('subtitles beside the file show, the first by default, and c cycles through them and off',
     {timeout: TEST_TIMEOUT}, async (t) => {
       if (suite.server.kind !== 'page_test_server') {
         t.skip('the stand-in server has no subtitle route');
         return;
       }
       // A SubRip file in GB18030 with CRLF lines and a broken cue (bytes from Python's codecs),
       // and a WebVTT one.
       const chinese = path.join(suite.scratch, 'lesson.srt');
       fs.writeFileSync(
           chinese,
           Buffer.from(
               '310d0a30303a30303a30302c303030202d2d3e2030303a30303a33302c3030300d0ac4e3bac3a3acca' +
                   'c0bde70d0a0d0a320d0a62726f6b656e0d0a0d0a',
               'hex'));
       const english = path.join(suite.scratch, 'lesson.en.vtt');
       fs.writeFileSync(english, 'WEBVTT\n\n00:00.000 --> 00:30.000\nhello world\n');

       const page = await openPlayer(t);
       await hostPlays(page, 0, {tracks: ['默认', 'English'], subtitleFiles: [chinese, english]});
       const shownCue = () => page.evaluate(() => {
         const tracks = Array.from(document.getElementById('video').textTracks);
         const osd = document.getElementById('osd');
         return {
           count: tracks.length,
           // The page draws the cues itself; the engine draws none.
           engineDraws: tracks.some((track) => track.mode === 'showing'),
           on: tracks.some((track) => track.mode === 'hidden'),
           cue: document.getElementById('subtitle-text').textContent,
           label: document.getElementById('subtitle-label').textContent,
           osd: osd.hidden ? null : osd.textContent,
         };
       });
       const first = await pollUntil(
           shownCue, (s) => s.cue === '你好，世界', {message: 'the first track shown'});
       assert.equal(first.engineDraws, false);

       // Above the control bar while it shows, lower once it leaves, never on the very edge;
       // light text outlined in black, which reads on a white frame too.
       const layout = () => page.evaluate(() => {
         const cue = document.querySelector('#subtitle-text .cue');
         const style = getComputedStyle(document.getElementById('subtitle-text'));
         return {
           idle: document.getElementById('player').classList.contains('idle'),
           cueBottom: cue ? cue.getBoundingClientRect().bottom : null,
           barTop: document.getElementById('controls').getBoundingClientRect().top,
           pageBottom: document.getElementById('player').getBoundingClientRect().bottom,
           color: style.color,
           shadow: style.textShadow,
         };
       });
       await page.locator('#video').hover();
       const withBar = await pollUntil(
           layout, (l) => !l.idle && l.cueBottom !== null && l.cueBottom <= l.barTop,
           {message: 'the subtitle above the control bar'});
       assert.equal(withBar.color, 'rgb(255, 255, 255)');
       assert.match(withBar.shadow, /rgb\(0, 0, 0\)/);
       const alone = await pollUntil(
           layout, (l) => l.idle && l.cueBottom > withBar.cueBottom,
           {message: 'the subtitle moves down once the bar leaves'});
       assert.ok(
           alone.cueBottom <= alone.pageBottom - 8, `a margin below: ${JSON.stringify(alone)}`);

       await page.keyboard.press('c');
       await pollUntil(
           shownCue,
           (s) =>
               s.cue === 'hello world' && s.label === '字幕：English' && s.osd === '字幕：English',
           {message: 'c shows the second track, and says so over the picture'});
       await page.keyboard.press('c');
       await pollUntil(
           shownCue, (s) => !s.on && s.cue === '' && s.label === '字幕：关' && s.osd === '字幕：关',
           {message: 'c turns subtitles off'});
       const settings = (await messages(page)).filter((m) => m.startsWith('settings:')).at(-1);
       assert.equal(JSON.parse(settings.slice('settings:'.length)).subtitles, false);
       await page.keyboard.press('c');
       await pollUntil(shownCue, (s) => s.cue === '你好，世界', {message: 'c starts over'});
     });
});
