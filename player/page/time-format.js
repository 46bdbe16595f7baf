// Times as the page shows them: "m:ss" under an hour, "h:mm:ss" from an hour on. A position is
// rounded down, so that the display turns to the next second only once playback has reached it.
// A length is rounded to the nearest second first: a 45 s file whose last frame ends at 44.99 s
// is shown as 0:45 wherever its length appears.

export function formatTime(seconds) {
  const whole = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h > 0 ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

export function formatLength(seconds) { return formatTime(Math.round(seconds)); }
