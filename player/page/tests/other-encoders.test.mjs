// Files other tools write, in Chromium: GStreamer's FLV with B-frames starts and, when long, seeks
// back after its end; 10-bit H.264 plays; HEVC, which this browser cannot decode, says so instead
// of playing its sound over a black picture, wherever its movie box lies.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {after, before, describe, it} from 'node:test';

import {CODEC_HEAD_BYTES} from '../mp4-codecs.js';
import {clipPath, documentRoot, launchBrowser, newMediaName, pollUntil, scratchDir, servedClip, startServer, videoState} from './support/harness.mjs';

const TEST_TIMEOUT = 60000;

// A GStreamer FLV of `seconds` with B-frames, small pictures and a low rate; null without
// gst-launch-1.0 and its encoders.
function gstreamerFlv(file, seconds) {
  const frames = seconds * 25;
  const audioBuffers = Math.ceil(seconds * 44100 / 1024);
  try {
    execFileSync('gst-launch-1.0', [
      '-q', 'videotestsrc', `num-buffers=${frames}`, 'pattern=smpte', 'horizontal-speed=4', '!',
      'video/x-raw,format=I420,width=160,height=120,framerate=25/1', '!', 'x264enc', 'bframes=2',
      'key-int-max=25', 'bitrate=40', 'speed-preset=ultrafast', '!', 'video/x-h264,profile=main',
      '!', 'h264parse', '!', 'queue', '!', 'mux.', 'audiotestsrc', `num-buffers=${audioBuffers}`,
      '!', 'audio/x-raw,rate=44100,channels=1', '!', 'avenc_aac', 'bitrate=16000', '!',
      'aacparse', '!', 'queue', '!', 'mux.', 'flvmux', 'name=mux', 'streamable=false', '!',
      'filesink', `location=${file}`,
    ], {stdio: 'ignore', timeout: 60000});
    return file;
  } catch (error) {
    return null;
  }
}

// The HEVC clip over and over, its movie box after more media than the page reads of a stream's
// start (ffmpeg's MP4 muxer writes it last); null without ffmpeg.
function hevcMovieLast(file) {
  const list = `${file}.txt`;
  fs.writeFileSync(list, `file '${clipPath('hevc.mp4')}'\n`.repeat(30));
  try {
    execFileSync('ffmpeg',
                 ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'concat', '-safe', '0', '-i',
                  list, '-c', 'copy', file],
                 {stdio: 'ignore', timeout: 60000});
  } catch (error) {
    return null;
  }
  const bytes = fs.readFileSync(file);
  assert.ok(bytes.lastIndexOf('moov') > CODEC_HEAD_BYTES, 'the movie box comes after the head');
  return file;
}

// A 120 s MP4 of fragments after an empty movie box, as recorders write it, with the fragment
// index ffmpeg puts at its end (or without it: `flags` "+skip_trailer"); null without ffmpeg.
function fragmentedMp4(file, flags = '') {
  const list = `${file}.txt`;
  fs.writeFileSync(list, `file '${clipPath('pattern.mp4')}'\n`.repeat(30));
  try {
    execFileSync('ffmpeg',
                 ['-hide_banner', '-loglevel', 'error', '-y', '-f', 'concat', '-safe', '0', '-i',
                  list, '-c', 'copy', '-movflags', `frag_keyframe+empty_moov${flags}`, file],
                 {stdio: 'ignore', timeout: 60000});
    return file;
  } catch (error) {
    return null;
  }
}

// The media the server streams for a plain file: a protected copy when the real server and a
// sealing program are there.
function sealedIfServed(plain) {
  if (!process.env.CLIP_SEAL || !process.env.CLIP_PAGE_SERVER) {
    return {file: plain};
  }
  execFileSync(process.env.CLIP_SEAL, [plain, `${plain}.frmv`]);
  return {file: `${plain}.frmv`};
}

describe('files from other encoders', {timeout: 300000}, () => {
  let scratch;
  let server;
  let browser;

  before(async () => {
    scratch = scratchDir();
    server = await startServer(documentRoot(scratch));
    browser = await launchBrowser(['--autoplay-policy=no-user-gesture-required']);
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    fs.rmSync(scratch, {recursive: true, force: true});
  });

  async function play(t, media) {
    const name = newMediaName();
    await server.setMedia(name, media.file);
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(`${server.origin}/player/player.html#${name}`);
    return page;
  }

  const playingPast = (page, seconds) => pollUntil(
      () => videoState(page),
      (s) => s.currentTime > seconds && !s.paused && s.error === null && s.message === null,
      {message: `playback past ${seconds} s`});

  it('plays a GStreamer FLV with B-frames and 10-bit H.264', {timeout: TEST_TIMEOUT}, async (t) => {
    for (const clip of ['gst-bframes.flv', 'high10.mp4']) {
      const page = await play(t, servedClip(clip, scratch));
      await playingPast(page, 2);
    }
  });

  it('says why it cannot show HEVC, and plays none of it', {timeout: TEST_TIMEOUT}, async (t) => {
    // Also with its movie box last, beyond the part of the stream the page reads itself.
    const movieLast = hevcMovieLast(path.join(scratch, 'hevc-movie-last.mp4'));
    if (!movieLast) {
      t.diagnostic('ffmpeg is not installed: HEVC with its movie box first only');
    }
    for (const clip of [servedClip('hevc.mp4', scratch), movieLast && sealedIfServed(movieLast)]) {
      if (!clip) {
        continue;
      }
      const page = await play(t, clip);
      const shown = await pollUntil(() => videoState(page), (s) => s.message !== null,
                                    {message: `the error text for ${path.basename(clip.file)}`});
      assert.equal(shown.message, '无法播放该视频');
      assert.match(shown.cause, /HEVC/);
      await new Promise((resolve) => setTimeout(resolve, 1000));
      const later = await videoState(page);
      assert.equal(later.currentTime, 0, 'no sound plays under the message');
    }
  });

  const fragmentedTest = 'resumes a fragmented MP4 mid-file by its fragment index and jumps in it';
  it(fragmentedTest, {timeout: TEST_TIMEOUT}, async (t) => {
    if (!process.env.CLIP_PAGE_SERVER) {
      t.skip('the stand-in server answers no byte ranges');
      return;
    }
    const plain = fragmentedMp4(path.join(scratch, 'fragmented.mp4'));
    const unindexed = fragmentedMp4(path.join(scratch, 'unindexed.mp4'), '+skip_trailer');
    if (!plain || !unindexed) {
      t.skip('ffmpeg is not installed');
      return;
    }
    const context = await browser.newContext();
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(`${server.origin}/player/player.html`);
    await pollUntil(() => page.evaluate(() => typeof window.playMovie),
                    (type) => type === 'function', {message: 'the page'});
    const playFrom = async (file, start) => {
      const name = newMediaName();
      await server.setMedia(name, sealedIfServed(file).file);
      await page.evaluate(([n, s]) => window.playMovie(n, s), [name, start]);
    };
    // Without its index the file plays from its start: the engine could not go to the place left.
    await playFrom(unindexed, '36');
    const fromStart = await playingPast(page, 1);
    assert.ok(fromStart.currentTime < 10, `went on at ${fromStart.currentTime} s`);
    // With it, the page reads the fragments itself, from the one of the place left.
    await playFrom(plain, '36');
    const resumed = await playingPast(page, 37);
    assert.ok(resumed.currentTime < 46, `went on at ${resumed.currentTime} s, not from 36 s`);
    assert.ok(Math.abs(resumed.duration - 120) < 2, `a duration of ${resumed.duration} s`);
    assert.match(resumed.source, /^blob:/);
    await page.keyboard.press('8');
    await playingPast(page, 97);
    // Back before what was loaded, once the whole rest is in.
    await pollUntil(() => videoState(page), (s) => s.bufferedEnd > 119,
                    {message: 'the end loaded'});
    await page.keyboard.press('Home');
    await playingPast(page, 1);
  });

  it('plays on after a jump in a fragmented MP4 whose stream hangs', {timeout: TEST_TIMEOUT},
     async (t) => {
       if (!process.env.CLIP_PAGE_SERVER) {
         t.skip('the stand-in server answers no byte ranges');
         return;
       }
       const plain = fragmentedMp4(path.join(scratch, 'hung.mp4'));
       if (!plain) {
         t.skip('ffmpeg is not installed');
         return;
       }
       const name = newMediaName();
       await server.setMedia(name, sealedIfServed(plain).file);
       const context = await browser.newContext();
       t.after(() => context.close());
       // The first request for the media from beyond 70 % of the file (the jump's to 80 %) is
       // never answered, as a stalled connection leaves it; the offsets of those after it are
       // kept.
       const farOffset = 0.7 * fs.statSync(plain).size;
       let hung = null;
       const later = [];
       await context.route(`**/player/${name}*`, (route) => {
         const range = /bytes=(\d+)-/.exec(route.request().headers().range || '');
         const from = range ? Number(range[1]) : 0;
         if (from > farOffset && hung === null) {
           hung = from;
           return;
         }
         if (hung !== null) {
           later.push(from);
         }
         route.continue();
       });
       const page = await context.newPage();
       // Slow enough that the jump lies far beyond what has loaded, and is streamed anew.
       const devtools = await context.newCDPSession(page);
       await devtools.send('Network.enable');
       await devtools.send('Network.emulateNetworkConditions', {
         offline: false,
         latency: 0,
         downloadThroughput: 200 * 1024,
         uploadThroughput: -1,
       });
       await page.goto(`${server.origin}/player/player.html#${name}`);
       await playingPast(page, 1);
       await page.keyboard.press('8');
       const going = await pollUntil(
           () => videoState(page),
           (s) => s.currentTime > 97 && !s.seeking && !s.paused && s.message === null,
           {message: 'playback after the jump', timeout: 30000});
       assert.ok(going.currentTime < 110, `went on at ${going.currentTime} s, not from 96 s`);
       assert.notEqual(hung, null, 'the jump asked for the media at its target');
       assert.ok(later.includes(hung), `the jump was made again: ${hung}, then ${later}`);
     });

  it('seeks back after the end of a long GStreamer FLV', {timeout: 120000}, async (t) => {
    // Long enough that its start leaves the buffer by the end; its own keyframe index points
    // at audio tags, so a seek back loads from a point before the next picture.
    const plain = gstreamerFlv(path.join(scratch, 'gst-long.flv'), 150);
    if (!plain) {
      t.skip('gst-launch-1.0 with x264enc, flvmux and avenc_aac is not installed');
      return;
    }
    const page = await play(t, sealedIfServed(plain));
    await playingPast(page, 0.5);
    await page.evaluate(() => {
      const video = document.getElementById('video');
      video.currentTime = video.duration - 1;
    });
    await pollUntil(() => page.evaluate(() => document.getElementById('video').ended), (ended) => ended,
                    {message: 'the end', timeout: 30000});
    await page.keyboard.press('Home');
    const back = await pollUntil(() => videoState(page), (s) => !s.seeking && s.readyState >= 2,
                                 {message: 'the seek back to settle', timeout: 10000});
    assert.ok(back.currentTime < 3, `landed at ${back.currentTime} s`);
    await page.keyboard.press('k');
    await playingPast(page, back.currentTime + 1);
  });
});
