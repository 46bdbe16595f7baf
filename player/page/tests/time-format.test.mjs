// The one formatter behind the control bar, the playlist, the notices and the damage message.
import assert from 'node:assert/strict';
import {describe, it} from 'node:test';

import {formatLength, formatTime} from '../time-format.js';

describe('time format', () => {
  it('rounds a position down and a length to the nearest second', () => {
    // [seconds, as a position, as a length]
    const cases = [
      [0, '0:00', '0:00'],
      [0.4, '0:00', '0:00'],
      [44.99, '0:44', '0:45'],
      [59.5, '0:59', '1:00'],
      [60, '1:00', '1:00'],
      [599.999, '9:59', '10:00'],
      [3599.5, '59:59', '1:00:00'],
      [3600, '1:00:00', '1:00:00'],
      [3661.2, '1:01:01', '1:01:01'],
      [36000 + 59 * 60 + 59.9, '10:59:59', '11:00:00'],
    ];
    for (const [seconds, position, length] of cases) {
      assert.equal(formatTime(seconds), position, `position ${seconds}`);
      assert.equal(formatLength(seconds), length, `length ${seconds}`);
    }
  });

  it('shows 0:00 for what is no time', () => {
    for (const seconds of [NaN, Infinity, -Infinity, -0.5, -61, undefined, null]) {
      assert.equal(formatTime(seconds), '0:00', `position ${seconds}`);
      assert.equal(formatLength(seconds), '0:00', `length ${seconds}`);
    }
  });
});
