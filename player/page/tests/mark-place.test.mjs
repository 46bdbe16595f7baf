// The mark's place as arithmetic: inside the view at any size, round every quarter within a
// minute at any interval a licence may set.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {markFontSize, markPlace} from '../mark-place.js';

// [view width, view height, mark width, mark height]
const SIZES = [
  [1920, 1080, 420, 110],
  [3840, 2160, 800, 220],
  [640, 360, 200, 40],
  [320, 180, 300, 30],  // nearly as wide as the view
  [400, 1000, 380, 90],  // portrait
  [201, 101, 200, 100],  // one pixel to spare
  [200, 100, 200, 100],  // exactly the view
  [7, 5, 3, 2],
];

const quarter = (place, view, box) => {
  const x = place.left + box.width / 2;
  const y = place.top + box.height / 2;
  return (x < view.width / 2 ? 0 : 1) + (y < view.height / 2 ? 0 : 2);
};

describe('mark placement', () => {
  it('never leaves the view', () => {
    for (const [width, height, w, h] of SIZES) {
      for (let step = 0; step < 2000; step++) {
        const {left, top} = markPlace(step, {width, height}, {width: w, height: h});
        const where = `${width}x${height} mark ${w}x${h} step ${step}: ${left},${top}`;
        assert.ok(Number.isInteger(left) && Number.isInteger(top), where);
        assert.ok(left >= 0 && left + w <= width, where);
        assert.ok(top >= 0 && top + h <= height, where);
      }
    }
  });

  it('stands at the corner when larger than the view', () => {
    assert.deepEqual(markPlace(5, {width: 100, height: 50}, {width: 300, height: 80}), {left: 0, top: 0});
    assert.deepEqual(markPlace(3, {width: 0, height: 0}, {width: 10, height: 10}), {left: 0, top: 0});
  });

  it('visits every quarter within any minute at every interval from 2 to 15 s', () => {
    for (const [width, height, w, h] of SIZES.filter(([width, , w]) => w < width)) {
      const view = {width, height};
      const box = {width: w, height: h};
      for (let interval = 2; interval <= 15; interval++) {
        const steps = Math.floor(60 / interval);
        for (let first = 0; first < 300; first++) {
          const seen = new Set();
          for (let step = first; step < first + steps; step++) {
            seen.add(quarter(markPlace(step, view, box), view, box));
          }
          assert.equal(seen.size, 4, `${width}x${height} every ${interval} s from step ${first}`);
        }
      }
    }
  });

  it('moves at every step and does not repeat its round', () => {
    const view = {width: 1280, height: 720};
    const box = {width: 300, height: 80};
    const places = new Set();
    for (let step = 0; step < 400; step++) {
      const here = markPlace(step, view, box);
      assert.notDeepEqual(here, markPlace(step + 1, view, box), `step ${step}`);
      places.add(`${here.left},${here.top}`);
    }
    assert.ok(places.size > 300, `${places.size} places in 400 steps`);
  });

  it('sizes its text by the view, never below a readable least', () => {
    assert.equal(markFontSize(1080, 5), 54);
    assert.equal(markFontSize(2160, 3), 65);
    assert.equal(markFontSize(120, 3), 10);
    assert.equal(markFontSize(NaN, 5), 10);
  });
});
