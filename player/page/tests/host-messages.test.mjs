// The page's table of its messages to the desktop program against the program's own, printed
// by the program named in CLIP_PAGE_MESSAGES.
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {describe, it} from 'node:test';

import {HOST_MESSAGE, HOST_MESSAGE_FIELDS} from '../host-messages.js';

describe('host messages', () => {
  it('are the messages the program parses, with the same fields', (t) => {
    const program = process.env.CLIP_PAGE_MESSAGES;
    if (!program) {
      t.skip('CLIP_PAGE_MESSAGES is not set');
      return;
    }
    const hosts = JSON.parse(execFileSync(program, {encoding: 'utf8'}));
    assert.deepEqual(
        [...HOST_MESSAGE_FIELDS].sort((a, b) => a.text.localeCompare(b.text)),
        hosts.sort((a, b) => a.text.localeCompare(b.text)));
  });

  it('name each text once', () => {
    const texts = Object.values(HOST_MESSAGE);
    assert.equal(new Set(texts).size, texts.length);
    // A text with a field ends where the field begins; one without has no room for one.
    for (const {text, field} of HOST_MESSAGE_FIELDS) {
      assert.equal(text.endsWith(':'), field !== 'none', text);
    }
  });
});
