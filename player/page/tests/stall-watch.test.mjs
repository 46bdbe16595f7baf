// The watches that notice a start standing still although its media has arrived, and a seek
// waiting for media that begins a little after its target.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {FAILED_JUMP_MS, HUNG_SEEK_MS, STUCK_JUMP_MS, STUCK_START_MS, WATCH_PERIOD_MS, watchJumps, watchSeeks, watchStart} from '../stall-watch.js';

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

  it('calls a start that only creeps stuck', () => {
    // A hundredth of a second per look: the position moves, but nothing plays.
    const frames = Array.from({length: 40}, (_, i) => ({...stuck, currentTime: 0.25 + i / 100}));
    assert.equal(run(frames), STUCK_START_MS);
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
  it('takes the media just after a seek, or playback, that waits for nothing', () => {
    // Seen waiting at the first look; hung HUNG_SEEK_MS later.
    assert.deepEqual(run([hung], 40, watchSeeks), [HUNG_SEEK_MS, 2]);
    // Played into the gap between the first pictures and the rest.
    assert.deepEqual(run([stuck], 40, watchSeeks), [HUNG_SEEK_MS, 1]);
    // Standing at the last frame before the gap, just inside the first range.
    assert.deepEqual(run([{...stuck, currentTime: 0.15}], 40, watchSeeks), [HUNG_SEEK_MS, 1]);
  });
  it('leaves alone seeks that complete, wait for data, or are far from what is buffered', () => {
    const cases = {
      'completes in time': [hung, hung, hung, {currentTime: 0, buffered: [[0, 60]]}],
      'data still coming': [{currentTime: 0, seeking: true, buffered: []}],
      'media long before the target only': [{currentTime: 30, seeking: true, buffered: [[0, 10]]}],
      'media too far after the target': [{currentTime: 0, seeking: true, buffered: [[6, 60]]}],
      'enough data at the target': [{...hung, readyState: 3}],
      'paused at a gap': [{...stuck, paused: true}],
      'waiting for data at the end of what is buffered': [{currentTime: 6, buffered: [[0, 6]]}],
      'waiting for data it holds': [{currentTime: 3, buffered: [[0, 6], [7, 9]]}],
    };
    for (const [name, frames] of Object.entries(cases)) {
      assert.equal(run(frames, 40, watchSeeks), null, name);
    }
  });
});

describe('jump watch', () => {
  // What the watch called when, as [ms, 'recover <target>' | 'fail'], over `looks` looks at `frames` (a
  // list as for run, or a function of the look), readyState 4.
  const record = (frames, looks = 60) => {
    const seen = [];
    // A seek seen by its event only begins and ends between two looks.
    let onSeeking = null;
    const element = {
      addEventListener: (type, listener) => {
        onSeeking = type === 'seeking' ? listener : onSeeking;
      },
      removeEventListener: () => {},
    };
    let clock = 0;
    let step = null;
    watchJumps(element, (to) => seen.push([clock, `recover ${to}`]), () => seen.push([clock, 'fail']), {
      now: () => clock,
      every: (fn) => {
        step = fn;
        return () => {};
      },
    });
    for (let look = 0; look < looks; look += 1) {
      const state = typeof frames === 'function' ? frames(look) : frames[Math.min(look, frames.length - 1)];
      const {seekedTo, ...shown} = state;
      if (seekedTo !== undefined) {
        Object.assign(element, {currentTime: seekedTo, seeking: true});
        onSeeking();
      }
      Object.assign(element, {readyState: 4, paused: false, seeking: false, ended: false, buffered: {length: 0}, ...shown});
      clock = look * WATCH_PERIOD_MS;
      step();
    }
    return seen;
  };
  const at = (seconds, extra = {}) => ({currentTime: seconds, ...extra});
  // A picture element that has shown `shown` frames.
  const pictures = (shown) => ({
    videoWidth: 320,
    getVideoPlaybackQuality: () => ({totalVideoFrames: shown + 3, droppedVideoFrames: 3}),
  });
  it('tries to get a jump going that stands, and says so when that fails', () => {
    const cases = {
      // Seeking at 10 s, then to 20 s, where it stands once the seek is done.
      // [frames, look at which the jump is seen, where the recovery seeks]
      'stands after the seek': [[at(10, {seeking: true}), at(20, {seeking: true}), at(20)], 1, 20],
      'stands after a seek seen only by its event': [[at(5), at(20, {seekedTo: 20}), at(20)], 1, 20],
      'a seek that never ends': [[at(20, {seeking: true})], 0, 20],
      'creeps after the seek': [(i) => (i === 0 ? at(20, {seeking: true}) : at(20 + i / 200)), 0, 20.06],
      // The engine ended the seek at the start of the file and plays from there.
      'ends at the start': [(i) => at(i === 0 ? 20 : i * WATCH_PERIOD_MS / 1000, {seeking: i === 0}), 0, 20],
      // The sound plays on, the picture shows nothing after the jump.
      'picture stands': [(i) => at(20 + i / 4, {seeking: i === 0, ...pictures(37)}), 0, 23],
    };
    for (const [name, [frames, armedAt, target]] of Object.entries(cases)) {
      const armed = armedAt * WATCH_PERIOD_MS;
      assert.deepEqual(record(frames), [
        [armed + STUCK_JUMP_MS, `recover ${target}`],
        [armed + STUCK_JUMP_MS + FAILED_JUMP_MS, 'fail'],
      ], name);
    }
  });

  it('stays quiet when the jump plays on, is paused or ends, and without a jump', () => {
    const recovered = 20;  // the look from which the position moves again
    const cases = {
      'plays on': (i) => at(20 + i * WATCH_PERIOD_MS / 1000, {seeking: i === 0}),
      'paused there': (i) => at(20, {seeking: i === 0, paused: i > 0}),
      'at the end': (i) => at(60, {seeking: i === 0, ended: i > 0}),
      'no seek': () => at(20),
      // A screen recording adds a frame only when the screen changes: the one at the target,
      // then none for long.
      'one picture after the jump': (i) =>
        at(20 + i * WATCH_PERIOD_MS / 1000, {seeking: i === 0, ...pictures(i === 0 ? 37 : 38)}),
      'going again after the recovery': (i) =>
        at(20 + Math.max(0, i - recovered) * WATCH_PERIOD_MS / 1000, {seeking: i === 0}),
    };
    for (const [name, frames] of Object.entries(cases)) {
      const seen = record(frames, 80);
      const expected = name.startsWith('going') ? [[STUCK_JUMP_MS, 'recover 20']] : [];
      assert.deepEqual(seen, expected, name);
    }
  });

  it('watches every jump, each from where it landed', () => {
    // Stands after a first jump until it is recovered, plays, then stands after a second one.
    const frames = (i) => {
      if (i === 0) return at(10, {seeking: true});
      if (i < 16) return at(10);
      if (i < 24) return at(10 + (i - 16) * WATCH_PERIOD_MS / 1000);
      if (i === 24) return at(40, {seeking: true});
      return at(40);
    };
    assert.deepEqual(record(frames, 60).map(([ms, what]) => [ms / WATCH_PERIOD_MS, what]), [
      [STUCK_JUMP_MS / WATCH_PERIOD_MS, 'recover 10'],
      [24 + STUCK_JUMP_MS / WATCH_PERIOD_MS, 'recover 40'],
    ]);
  });
});
