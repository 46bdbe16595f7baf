// The player page as a viewer drives it in Chromium: keys, speed, exact seeks, start points,
// fullscreen, and what it tells the host (positions, settings) and takes from it (settings).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import {after, before, describe, it} from 'node:test';

import {documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState,} from './support/harness.mjs';

const TEST_TIMEOUT = 60000;
// An exact seek shows the frame at the asked time: within a frame (25 fps) plus rounding.
const EXACT = 0.1;

describe('player controls', {timeout: 400000}, () => {
  let scratch;
  let server;
  let browser;
  let flv;
  let mp4;
  let long;

  before(async () => {
    scratch = scratchDir();
    server = await startServer(documentRoot(scratch));
    browser = await launchBrowser();
    flv = servedClip('pattern.flv', scratch);
    mp4 = servedClip('pattern.mp4', scratch);
    long = servedClip('long.flv', scratch);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  });

  // Opens the page with a stand-in host that records what the page tells it, with the time.
  async function openPlayer(t) {
    const context = await browser.newContext({viewport: {width: 640, height: 400}});
    t.after(() => context.close());
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.hostMessages = [];
      Object.defineProperty(window, 'external', {
        configurable: true,
        value: {
          onJsFuncClick: (text) =>
              window.hostMessages.push({text: String(text), at: performance.now()}),
        },
      });
    });
    await page.goto(`${server.origin}/player/player.html`);
    await pollUntil(() => messages(page), (m) => m.includes('ready'), {message: 'ready'});
    return page;
  }

  const messages = (page) => page.evaluate(() => window.hostMessages.map((m) => m.text));

  async function playMedia(page, media, ...start) {
    const name = newMediaName();
    await server.setMedia(name, media.file);
    await page.evaluate(([n, s]) => window.playMovie(n, ...s), [name, start]);
    return name;
  }

  const playingPast = (page, seconds) => pollUntil(
      () => videoState(page), (s) => s.currentTime > seconds && !s.paused && s.error === null,
      {message: `playback past ${seconds} s`});

  const near = (value, expected, margin = EXACT) => Math.abs(value - expected) <= margin;

  // What the controls show and the element does, beyond videoState.
  const controlState = (page) => page.evaluate(() => {
    const video = document.getElementById('video');
    return {
      currentTime: video.currentTime,
      duration: video.duration,
      paused: video.paused,
      seeking: video.seeking,
      volume: Math.round(video.volume * 100) / 100,
      muted: video.muted,
      rate: video.playbackRate,
      speedShown: document.getElementById('speed').selectedOptions[0].textContent,
      time: document.getElementById('time').textContent,
      title: document.getElementById('title').hidden ? null :
                                                       document.getElementById('title').textContent,
      fullscreen: document.fullscreenElement !== null,
      osd: document.getElementById('osd').hidden ? null :
                                                   document.getElementById('osd').textContent,
    };
  });

  async function expectState(page, accept, message) {
    return pollUntil(() => controlState(page), accept, {message});
  }

  // Pauses, seeks through the seek bar as a viewer's drag ends, and gives back the media time of
  // the first frame the element presents afterwards. A frame callback describes the frame shown
  // last when the page's thread gets to it: while playing, a thread held up (a loaded machine, or
  // the player's own work) would see a later frame than the first. Paused, the first frame after
  // the seek is the only one; the thread is held up here on purpose so that this stays so.
  function seekBarAndFirstFrame(page, target) {
    return page.evaluate(
        (to) => new Promise((resolve) => {
          const video = document.getElementById('video');
          const bar = document.getElementById('seek');
          video.pause();
          bar.value = String(to);
          bar.dispatchEvent(new Event('input'));
          bar.dispatchEvent(new Event('change'));
          video.requestVideoFrameCallback((now, frame) => resolve(frame.mediaTime));
          const heldUntil = performance.now() + 500;
          while (performance.now() < heldUntil) {
            // as a busy machine would hold the page's thread
          }
        }),
        target);
  }

  it('keys play, pause, seek, change volume, mute, speed and fullscreen', {timeout: TEST_TIMEOUT},
     async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, flv);
       await playingPast(page, 0.3);
       await page.locator('#video').hover();

       const steps = [
         // [key, what must follow, description]
         ['k', (s) => s.paused, 'k pauses'],
         [' ', (s) => !s.paused, 'Space plays'],
         [' ', (s) => s.paused, 'Space pauses'],
         ['2', (s) => near(s.currentTime, 2), '2 jumps to 20 %'],
         ['ArrowRight', (s) => near(s.currentTime, 7), 'Right goes 5 s on'],
         ['ArrowLeft', (s) => near(s.currentTime, 2), 'Left goes 5 s back'],
         ['l', (s) => near(s.currentTime, s.duration), 'l goes 10 s on, to the end at most'],
         ['j', (s) => near(s.currentTime, s.duration - 10), 'j goes 10 s back'],
         ['End', (s) => near(s.currentTime, s.duration), 'End goes to the end'],
         ['Home', (s) => near(s.currentTime, 0), 'Home goes to the start'],
         ['9', (s) => near(s.currentTime, 9), '9 jumps to 90 %'],
         ['0', (s) => near(s.currentTime, 0), '0 jumps to the start'],
         [
           'ArrowDown', (s) => s.volume === 0.95 && s.osd === '音量 95%',
           'Down lowers the volume by 5 %, said over the picture'
         ],
         ['ArrowDown', (s) => s.volume === 0.9 && s.osd === '音量 90%', 'Down again'],
         ['ArrowUp', (s) => s.volume === 0.95, 'Up raises it'],
         ['m', (s) => s.muted && s.osd === '静音', 'm mutes'],
         ['m', (s) => !s.muted && s.osd === '音量 95%', 'm unmutes'],
         [
           '>', (s) => s.rate === 1.25 && s.speedShown === '1.25×' && s.osd === '1.25×',
           '> speeds up, shown'
         ],
         ['>', (s) => s.rate === 1.5 && s.osd === '1.5×', '> again'],
         ['<', (s) => s.rate === 1.25, '< slows down'],
         ['<', (s) => s.rate === 1, '< again'],
         ['<', (s) => s.rate === 0.75, '< below normal'],
         ['f', (s) => s.fullscreen, 'f enters fullscreen'],
         ['f', (s) => !s.fullscreen, 'f leaves fullscreen'],
       ];
       for (const [key, accept, description] of steps) {
         await page.keyboard.press(key);
         await expectState(page, (s) => !s.seeking && accept(s), description);
       }
       const sent = (await messages(page)).filter((m) => m.startsWith('settings:'));
       assert.deepEqual(
           JSON.parse(sent.at(-1).slice('settings:'.length)),
           {volume: 0.95, muted: false, rate: 0.75, subtitles: true, autoNext: true},
           'the last settings message holds what the keys chose');
     });

  it('a resumed file says where it goes on; the words fade and leave the keys to the player',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       const osd = () => page.evaluate(() => {
         const box = document.getElementById('osd');
         return {
           text: box.hidden ? null : box.textContent,
           pointer: getComputedStyle(box).pointerEvents,
           focus: document.activeElement ? document.activeElement.id : null,
         };
       });
       await playMedia(page, long, '12.5');
       const resumed = await pollUntil(
           osd, (o) => o.text !== null && o.text.includes('继续播放'),
           {message: 'the resume words'});
       // An FLV resumes at the keyframe before the place it was left.
       assert.match(resumed.text, /^从 0:(0\d|1[0-2]) 继续播放$/);
       assert.equal(resumed.pointer, 'none');
       await pollUntil(osd, (o) => o.text === null, {message: 'the words fade', timeout: 15000});

       await page.keyboard.press('>');
       assert.equal((await osd()).focus, 'player');
       await page.keyboard.press('>');
       await expectState(
           page, (s) => s.rate === 1.5 && s.osd === '1.5×', 'keys go on to the player');

       // A start past the end plays from the beginning, and no resume is claimed.
       await playMedia(page, flv, '1000');
       await playingPast(page, 1.5);
       assert.doesNotMatch(String((await osd()).text), /继续播放/);
     });

  it('the speed control sets and shows the speed; the slowest and fastest are limits',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, flv);
       await playingPast(page, 0.2);
       await page.selectOption('#speed', '1.75');
       await expectState(page, (s) => s.rate === 1.75, 'speed 1.75 from the control');
       assert.ok((await videoState(page)).currentTime > 0);
       for (const _ of [1, 2]) await page.keyboard.press('>');
       await expectState(page, (s) => s.rate === 2 && s.speedShown === '2×', 'at most 2×');
       await page.selectOption('#speed', '0.5');
       await page.keyboard.press('<');
       await expectState(page, (s) => s.rate === 0.5, 'at least 0.5×');
       // The speed holds for the next file too.
       await playMedia(page, mp4);
       await playingPast(page, 0.2);
       assert.equal((await controlState(page)).rate, 0.5);
       assert.ok(
           await page.evaluate(() => document.getElementById('video').preservesPitch),
           'the pitch is kept');
     });

  for (const [kind, media, target, whilePlayingPast] of [
           ['FLV, over the network', () => flv, 5.52, 0.2],
           ['FLV, inside what is buffered', () => flv, 1.48, 2.2],
           ['MP4', () => mp4, 2.52, 0.2],
  ]) {
    it(`an exact seek shows the frame at the asked time first (${kind})`, {timeout: TEST_TIMEOUT},
       async (t) => {
         const page = await openPlayer(t);
         await playMedia(page, media());
         await playingPast(page, whilePlayingPast);
         const firstFrame = await seekBarAndFirstFrame(page, target);
         assert.ok(
             near(firstFrame, target),
             `first frame after the seek at ${firstFrame} s, asked ${target} s`);
         await page.keyboard.press('k');
         const state = await playingPast(page, target + 0.3);
         assert.equal(state.message, null);
         // The seek was reported to the host at once.
         assert.ok(
             (await messages(page))
                 .some((m) => m.startsWith('position:') && near(Number(m.slice(9)), target, 0.01)));
       });
  }

  it('the seek keys land on a keyframe near the new time in FLV', {timeout: TEST_TIMEOUT},
     async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, long);
       await playingPast(page, 0.2);
       await page.keyboard.press('k');
       await seekBarAndFirstFrame(page, 3.3);
       // Keyframes every 2 s: 5 s on from 3.3 s lands on the one at 8 s, 10 s on from there at 18
       // (each where it shows, a frame or two after its decoding time).
       for (const [key, keyframe] of [['ArrowRight', 8], ['l', 18], ['ArrowLeft', 12], ['j', 2]]) {
         await page.keyboard.press(key);
         await expectState(
             page, (s) => !s.seeking && near(s.currentTime, keyframe), `${key} to ${keyframe} s`);
       }
     });

  for (const [start, expectedFrom, description] of [
           ['30', 30, 'from the start point'],
           ['38.5', 0, 'from the beginning when the start point is within 10 s of the end'],
           ['abc', 0, 'from the beginning when the start point is not a number'],
  ]) {
    it(`playMovie(name, "${start}") plays ${description}`, {timeout: TEST_TIMEOUT}, async (t) => {
      const page = await openPlayer(t);
      await playMedia(page, long, start);
      const state = await playingPast(page, expectedFrom + 0.2);
      assert.ok(state.currentTime < expectedFrom + 3, `playing at ${state.currentTime} s`);
      const shown = await controlState(page);
      assert.match(shown.time, new RegExp(`^0:${String(expectedFrom).padStart(2, '0')} / 0:45$`));
    });
  }

  it('tells the host the position while playing and at once on pause, stop and end',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, flv);
       // Ten seconds of playing: reports at most 5 s apart, and one at the end.
       const positions = (m) =>
           m.filter((x) => x.startsWith('position:')).map((x) => Number(x.slice(9)));
       await pollUntil(
           () => messages(page), (m) => positions(m).some((p) => p >= 9.9),
           {timeout: 20000, message: 'the position at the end'});
       const reports = await page.evaluate(
           () => window.hostMessages.filter((m) => m.text.startsWith('position:')));
       const times = reports.map((m) => m.at);
       for (let i = 1; i < times.length; i += 1) {
         assert.ok(times[i] - times[i - 1] <= 5000, `reports ${times[i] - times[i - 1]} ms apart`);
       }
       for (const {text} of reports) {
         assert.match(text, /^position:\d+(\.\d{1,3})?$/);
       }
       assert.ok(
           (await videoState(page)).duration - Number(reports.at(-1).text.slice(9)) < 0.1,
           'the end was reported');

       // Pause, then stop: each reported at once with the time where it happened.
       await page.keyboard.press('4');
       await page.keyboard.press('Space');
       await expectState(page, (s) => !s.paused && s.currentTime > 4.2, 'playing again from 4 s');
       const before = (await messages(page)).length;
       await page.keyboard.press('k');
       const paused = await expectState(page, (s) => s.paused, 'paused');
       const afterPause = await pollUntil(
           () => messages(page), (m) => m.length > before, {message: 'a report on pause'});
       assert.ok(
           near(Number(afterPause.at(-1).slice(9)), paused.currentTime, 0.01), afterPause.at(-1));
       await page.evaluate(() => window.stop());
       const afterStop = await messages(page);
       assert.equal(afterStop.at(-1), afterPause.at(-1), 'stop reports where playback stood');
       assert.ok(afterStop.length > afterPause.length, 'stop sends its own report');
     });

  it('applies the host settings and shows the name and the time', {timeout: TEST_TIMEOUT},
     async (t) => {
       const page = await openPlayer(t);
       await page.evaluate(
           () => window.applySettings(
               JSON.stringify({volume: 0.4, muted: true, rate: 1.5, name: '第 3 讲 函数.flv'})));
       await playMedia(page, flv);
       await playingPast(page, 1.2);
       const state = await controlState(page);
       assert.deepEqual(
           [state.volume, state.muted, state.rate, state.title],
           [0.4, true, 1.5, '第 3 讲 函数.flv']);
       assert.ok(
           await page.evaluate(() => document.getElementById('unmute').hidden),
           'a mute the viewer chose shows no hint to unmute');
       assert.match(state.time, /^0:0\d \/ 0:10$/);
       // Values out of range, of the wrong kind or unparsable change nothing.
       for (const bad of ['{"volume": 3, "rate": 3, "muted": "no"}', '{', '[]', 'null']) {
         await page.evaluate((json) => window.applySettings(json), bad);
       }
       const kept = await controlState(page);
       assert.deepEqual([kept.volume, kept.muted, kept.rate], [0.4, true, 1.5]);
       // Applied settings are the host's own: none are sent back.
       assert.equal((await messages(page)).filter((m) => m.startsWith('settings:')).length, 0);
     });

  it('the fullscreen button and a double click on the video toggle fullscreen',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, mp4);
       await playingPast(page, 0.2);
       await page.locator('#video').hover();
       await page.click('#fullscreen');
       await expectState(page, (s) => s.fullscreen, 'fullscreen from the button');
       await page.dblclick('#video');
       await expectState(page, (s) => !s.fullscreen, 'out of fullscreen by a double click');
       await page.dblclick('#video');
       await expectState(page, (s) => s.fullscreen, 'fullscreen by a double click');
       await page.keyboard.press('Space');
       await expectState(page, (s) => s.fullscreen, 'keys work in fullscreen');
     });

  it('a right click opens the player\'s own menu in place of the engine\'s',
     {timeout: TEST_TIMEOUT}, async (t) => {
       const page = await openPlayer(t);
       await playMedia(page, flv);
       await playingPast(page, 0.2);
       const openMenu = async () => {
         // The engine shows its own menu unless the page takes the event.
         const taken = page.evaluate(
             () => new Promise((resolve) => {
               window.addEventListener(
                   'contextmenu', (event) => resolve(event.defaultPrevented), {once: true});
             }));
         await page.click('#video', {button: 'right', position: {x: 100, y: 100}});
         assert.equal(await taken, true, 'the engine\'s menu is left out');
       };
       const items = () => page.evaluate(() => {
         const menu = document.getElementById('menu');
         return menu.hidden ? null : [
           ...menu.querySelectorAll('button')
         ].filter((item) => !item.hidden).map((item) => item.textContent);
       });

       await openMenu();
       assert.deepEqual(
           await items(),
           ['打开文件…', '打开网址…', '全屏', '0.5×', '0.75×', '1×', '1.25×', '1.5×', '1.75×', '2×',
            '本机机器码', '关于']);
       await page.click('#menu [data-rate="1.5"]');
       await expectState(page, (s) => s.rate === 1.5 && s.speedShown === '1.5×', 'menu speed');
       assert.equal(await items(), null, 'a choice closes the menu');

       for (const command of ['open', 'openurl', 'machinecode', 'about']) {
         await openMenu();
         await page.click(`#menu [data-command="${command}"]`);
         // Reports ("duration:", "position:") may follow the command; commands carry no colon.
         const commands = (await messages(page)).filter((m) => !m.includes(':'));
         assert.equal(commands.at(-1), command, `the host is asked to ${command}`);
       }

       // A press outside closes the menu and does not reach the video (which would pause).
       await openMenu();
       await page.mouse.click(300, 200);
       assert.equal(await items(), null, 'a press outside closes the menu');
       assert.equal((await controlState(page)).paused, false);

       await openMenu();
       await page.click('#menu [data-command="fullscreen"]');
       await expectState(page, (s) => s.fullscreen, 'fullscreen from the menu');
     });
});

describe('Flash-era FLV', {timeout: 120000}, () => {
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

  it('goes to the engine\'s own playback, and shows the error text where that cannot decode it',
     {timeout: TEST_TIMEOUT}, async (t) => {
       // Sorenson H.263 video and MP3 audio: beyond Media Source, and beyond Chromium's decoders.
       const flash = servedClip('flash.flv', scratch);
       const context = await browser.newContext();
       t.after(() => context.close());
       const page = await context.newPage();
       const name = newMediaName();
       await server.setMedia(name, flash.file);
       await page.goto(`${server.origin}/player/player.html#${name}`);
       const state = await pollUntil(
           () => videoState(page), (s) => s.message !== null, {message: 'the error text'});
       assert.deepEqual(
           [state.message, state.cause], ['无法播放该视频', '本系统不支持该视频的编码格式']);
       assert.match(
           state.source, new RegExp(`^${name}\\?start=0$`),
           'the engine was given the media itself');
     });
});

describe('sound the engine refuses without a click', {timeout: 120000}, () => {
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

  const soundState = (page) => page.evaluate(() => {
    const video = document.getElementById('video');
    const hint = document.getElementById('unmute');
    return {
      currentTime: video.currentTime,
      paused: video.paused,
      muted: video.muted,
      volume: Math.round(video.volume * 100) / 100,
      hint: hint.hidden ? null : hint.textContent,
      reported: window.hostMessages.filter((m) => m.startsWith('settings:')),
    };
  });

  // The page with the desktop engine's default policy, which headless Chromium does not apply:
  // sound starts only once the viewer has clicked in the page (the test's own script calls count
  // as clicks for Chromium, so the click is looked for here). Plays pattern.flv with sound asked
  // for, and waits until it plays.
  async function playRefused(t) {
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.addInitScript(() => {
      window.hostMessages = [];
      Object.defineProperty(window, 'external', {
        configurable: true,
        value: {onJsFuncClick: (text) => window.hostMessages.push(String(text))},
      });
      let clicked = false;
      window.addEventListener('pointerdown', (event) => {
        clicked = clicked || event.isTrusted;
      }, true);
      const play = HTMLMediaElement.prototype.play;
      HTMLMediaElement.prototype.play = function() {
        if (!this.muted && !clicked) {
          return Promise.reject(new DOMException('sound needs a click', 'NotAllowedError'));
        }
        return play.call(this);
      };
    });
    await page.goto(`${server.origin}/player/player.html`);
    await pollUntil(
        () => page.evaluate(() => window.hostMessages), (m) => m.includes('ready'),
        {message: 'ready'});
    await playNamed(page, {volume: 0.6, muted: false});
    return page;
  }

  // Applies `settings` as the host does for a new file, and plays pattern.flv under a new name.
  async function playNamed(page, settings) {
    const name = newMediaName();
    await server.setMedia(name, servedClip('pattern.flv', scratch).file);
    await page.evaluate(([n, json]) => {
      window.applySettings(json);
      window.playMovie(n);
    }, [name, JSON.stringify(settings)]);
    await pollUntil(
        () => soundState(page), (s) => s.currentTime > 0.3 && !s.paused, {message: 'playback'});
  }

  it('plays muted with a hint to unmute; a click on it gives the saved volume back',
     {timeout: 60000}, async (t) => {
       const page = await playRefused(t);
       const refused = await soundState(page);
       assert.equal(refused.muted, true, 'the engine refused sound');
       assert.match(refused.hint || '', /点击取消静音/);

       await page.click('#unmute');
       const restored = await pollUntil(
           () => soundState(page), (s) => !s.muted, {message: 'sound after the click'});
       assert.deepEqual(
           [restored.volume, restored.hint, restored.paused], [0.6, null, false],
           'the saved volume, no hint, still playing');
       assert.deepEqual(restored.reported, [], 'the engine\'s mute is not the viewer\'s choice');
     });

  it('a next file the viewer keeps muted shows no hint', {timeout: 60000}, async (t) => {
    const page = await playRefused(t);
    assert.notEqual((await soundState(page)).hint, null);
    await playNamed(page, {volume: 0.6, muted: true});
    const state = await soundState(page);
    assert.deepEqual([state.muted, state.hint], [true, null]);
  });
});

describe('a speed change during a seek', {timeout: 120000}, () => {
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

  // Keys pressed in one go, so that the second comes while the first one's seek runs.
  for (const keys of [['2', '>'], ['>', '2'], ['End', '<']]) {
    it(`plays at the speed shown after ${keys.join(' then ')}`, {timeout: 60000}, async (t) => {
      const context = await browser.newContext();
      t.after(() => context.close());
      const page = await context.newPage();
      await page.addInitScript(() => {
        // The desktop engine's media pipeline drops a rate change made while the element seeks,
        // though the element reports the new rate; Chromium's does not, so this stands in.
        const rate = Object.getOwnPropertyDescriptor(HTMLMediaElement.prototype, 'playbackRate');
        const reported = new WeakMap();
        Object.defineProperty(HTMLMediaElement.prototype, 'playbackRate', {
          configurable: true,
          get() { return reported.has(this) ? reported.get(this) : rate.get.call(this); },
          set(value) {
            reported.set(this, value);
            if (this.seeking) {
              this.dispatchEvent(new Event('ratechange'));
            } else {
              rate.set.call(this, value);
            }
          },
        });
        window.playedRate = () => rate.get.call(document.getElementById('video'));
      });
      const name = newMediaName();
      await server.setMedia(name, servedClip('long.flv', scratch).file);
      await page.goto(`${server.origin}/player/player.html#${name}`);
      await pollUntil(
          () => videoState(page), (s) => s.currentTime > 0.3 && !s.paused, {message: 'playing'});
      await page.evaluate((pressed) => {
        for (const key of pressed) {
          window.dispatchEvent(new KeyboardEvent('keydown', {key, bubbles: true}));
        }
      }, keys);
      const expected = keys.includes('>') ? 1.25 : 0.75;
      const state = await pollUntil(
          () => page.evaluate(() => ({
                                shown: document.getElementById('speed').value,
                                played: window.playedRate(),
                                seeking: document.getElementById('video').seeking,
                              })),
          (s) => !s.seeking && Number(s.shown) === expected, {message: `${expected}× shown`});
      assert.equal(state.played, expected, 'the media plays at the speed the control shows');
    });
  }
});
