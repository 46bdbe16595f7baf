// The messages the page sends the desktop program (host.js's tellHost), declared once: the
// program's PageMessages.h holds the same table, and a test compares the two. A message is its
// text alone, or its text followed by one field: "seconds" (up to 3 decimals), "json" (an
// object) or "index" (into a list the program handed in).
const TABLE = {
  ready: ['ready', 'none'],
  open: ['open', 'none'],
  openUrl: ['openurl', 'none'],
  about: ['about', 'none'],
  machineCode: ['machinecode', 'none'],
  unlock: ['unlock', 'none'],
  position: ['position:', 'seconds'],
  duration: ['duration:', 'seconds'],
  settings: ['settings:', 'json'],
  play: ['play:', 'index'],
  resume: ['resume:', 'index'],
  countdownOn: ['countdown:on', 'none'],
  countdownOff: ['countdown:off', 'none'],
};

// The text of each message, by the name the modules use (HOST_MESSAGE.play + index).
export const HOST_MESSAGE =
    Object.freeze(Object.fromEntries(Object.entries(TABLE).map(([name, [text]]) => [name, text])));

// Every message's text with its field, in the table's order.
export const HOST_MESSAGE_FIELDS =
    Object.freeze(Object.values(TABLE).map(([text, field]) => Object.freeze({text, field})));
