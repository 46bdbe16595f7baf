// Where the buyer's mark stands at each step, as pure arithmetic: the step, the size of the
// view and the size of the mark give its place. The mark's centre goes round the four quarters
// of the view in a fixed order, so any four steps in a row pass through all of them; within a
// quarter its place is scattered by the step, so that no corner of a recording is free of it
// for long.

// Quarters in the order visited: top left, bottom right, top right, bottom left.
export const QUARTER_ORDER = [0, 3, 1, 2];

// A number in [0, 1) that looks random but is fixed by n.
function scatter(n) {
  let x = Math.imul((n | 0) ^ 0x9e3779b9, 0x85ebca6b);
  x ^= x >>> 13;
  x = Math.imul(x, 0xc2b2ae35);
  x ^= x >>> 16;
  return (x >>> 0) / 4294967296;
}

// Start of a box of length box in the first half of a view of length view, its centre in that
// half: never before 0, its centre before view / 2 whenever box < view.
function inFirstHalf(fraction, view, box) {
  const room = Math.max(0, (view - box) / 2);
  return Math.floor(fraction * room);
}

// The mark's top-left corner ({left, top}, whole pixels) at step in a view of {width, height}
// for a mark of {width, height}. It never leaves the view when it fits in it; one larger than
// the view stands at its top-left corner.
export function markPlace(step, view, box) {
  const n = Math.max(0, Math.floor(Number(step) || 0));
  const width = Math.max(0, Number(view.width) || 0);
  const height = Math.max(0, Number(view.height) || 0);
  const boxWidth = Math.max(0, Number(box.width) || 0);
  const boxHeight = Math.max(0, Number(box.height) || 0);
  const quarter = QUARTER_ORDER[n % 4];
  let left = inFirstHalf(scatter(2 * n), width, boxWidth);
  let top = inFirstHalf(scatter(2 * n + 1), height, boxHeight);
  if (quarter % 2 === 1) {
    left = Math.max(0, width - boxWidth - left);
  }
  if (quarter >= 2) {
    top = Math.max(0, height - boxHeight - top);
  }
  return {left, top};
}

// The height of the mark's text in pixels: size percent of the view's height, at least 10 px
// so that a small window still shows a code a camera can read.
export function markFontSize(viewHeight, size) {
  return Math.max(10, Math.round((Math.max(0, Number(viewHeight) || 0) * size) / 100));
}
