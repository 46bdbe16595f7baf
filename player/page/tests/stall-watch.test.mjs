// The watches that notice a start standing still although its media has arrived, and a seek
// waiting for media that begins a little after its target.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {HUNG_SEEK_MS, STUCK_START_MS, WATCH_PERIOD_MS, watchSeeks, watchStart} from '../stall-watch.js';

// An element that plays from the script `frames`: one entry per look, each the state it shows
// then ({currentTime, paused, seeking, buffered: [[start, end], ...]}, readyState 1 unless
// given); the last entry holds from then on. Returns when the watch first called back (with what
// it passed), or null.
function run(frames, looks = 40, watch = watchStart) {
  const element = {};
  let clock = 0;
  let stuckAt = null;
  let step = null;
  watch(element, (...args) => {
    if (stuckAt === null) {
      stuckAt = args.length ? [clock, ...args] : clock;
    }
  }, {now: () => clock, every: (fn) => {
    step = fn;
    return () => {
      step = () => {};
    };
  }});
  for (let look = 0; look < looks; look += 1) {
    const state = frames[Math.min(look, frames.length - 1)];
    Object.assign(element, {readyState: 1, paused: false, seeking: false, ...state});
    const ranges = state.buffered || [];
    element.buffered = {length: ranges.length, start: (i) => ranges[i][0], end: (i) => ranges[i][1]};
    clock = look * WATCH_PERIOD_MS;
    step();
  }
  return stuckAt;
}

const stuck = {currentTime: 0.25, buffered: [[0, 0.16], [1, 6]]};
const playing = (seconds) => ({currentTime: seconds, buffered: [[0, 6]]});

describe('start watch', () => {
  it('calls a start stuck once it stood still that long with media ahead', () => {
    const at = run([{currentTime: 0, buffered: []}, {currentTime: 0.1, buffered: [[0, 0.16]]}, stuck]);
    // The position last moved at the third look.
    assert.equal(at, 2 * WATCH_PERIOD_MS + STUCK_START_MS);
  });

  it('leaves alone a start that waits for data, is paused or seeks, and one that got going', () => {
    const cases = {
      'nothing buffered ahead': [{currentTime: 0.25, buffered: [[0, 0.5]]}],
      'paused': [{...stuck, paused: true}],
      'seeking all along': [{...stuck, seeking: true}],
      'plays on': Array.from({length: 40}, (_, i) => playing(i * WATCH_PERIOD_MS / 1000)),
      // Stood still only after having played: a later stall is the network's, not the start's.
      'stops after starting': [playing(0), playing(1), playing(2), {...stuck, currentTime: 2}],
    };
    for (const [name, frames] of Object.entries(cases)) {
      assert.equal(run(frames), null, name);
    }
  });

  it('counts the start from where a seek lands', () => {
    // Resumed: at 0 when its length is known, then at 44 s, where it stands still.
    const resumed = {currentTime: 44, buffered: [[0, 54]]};
    const frames = [{currentTime: 0, buffered: [[0, 54]]}, {...resumed, seeking: true}, resumed];
    // The wait starts again at the seek.
    assert.equal(run(frames), WATCH_PERIOD_MS + STUCK_START_MS);
  });

  it('starts the wait again after a pause or a seek', () => {
    const at = 8;
    for (const pause of [{paused: true}, {seeking: true}]) {
      const frames = Array.from({length: 40}, (_, i) => (i === at ? {...stuck, ...pause} : stuck));
      assert.equal(run(frames), at * WATCH_PERIOD_MS + STUCK_START_MS, Object.keys(pause)[0]);
    }
  });
});

describe('seek watch', () => {
  // After a seek to 0 the player loaded from a point whose first picture is at 2 s.
  const hung = {currentTime: 0, seeking: true, buffered: [[2, 60]]};
  it('takes the media just after a seek that waits for nothing', () => {
    // Seen waiting at the first look; hung HUNG_SEEK_MS later.
    assert.deepEqual(run([hung], 40, watchSeeks), [HUNG_SEEK_MS, 2]);
  });
  it('leaves alone seeks that complete, wait for data, or are far from what is buffered', () => {
    const cases = {
      'completes in time': [hung, hung, hung, {currentTime: 0, buffered: [[0, 60]]}],
      'data still coming': [{currentTime: 0, seeking: true, buffered: []}],
      'media long before the target only': [{currentTime: 30, seeking: true, buffered: [[0, 10]]}],
      'media too far after the target': [{currentTime: 0, seeking: true, buffered: [[6, 60]]}],
      'enough data at the target': [{...hung, readyState: 3}],
    };
    for (const [name, frames] of Object.entries(cases)) {
      assert.equal(run(frames, 40, watchSeeks), null, name);
    }
  });
});
