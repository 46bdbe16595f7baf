// The player page: plays one media name at a time from the local server.
//
// Contract with the desktop program:
// - window.playMovie(name[, startSeconds]) plays the media registered under that name, from
//   startSeconds (decimal text) when given; a start within RESTART_NEAR_END_S of the end plays from
//   the beginning. window.stop() ends playback.
// - window.applySettings(json) applies stored settings: {"volume": 0-1, "muted": bool, "rate": one
//   of SPEEDS, "subtitles": bool, "autoNext": bool, "name": the file's name to show}; every key is
//   optional.
// - window.setPlaylist(json) hands in the files of the folder ({"current": i, "files": [{"name",
//   "duration", "state", "share"}]}); window.setSubtitles(json) the subtitle tracks of the next
//   playMovie ({"tracks": [label, ...]}); window.showRecent(json) the recent files to offer before
//   anything plays ([{"name", "folder", "state", "share"}]); window.cancelCountdown() ends the
//   countdown to the next file.
// - window.setMark(json) shows the buyer's mark over the picture of the next playMovie and after
//   ({"label", "code", "opacity", "size", "interval"}; null or absent for none: a file without a
//   licence names no buyer), before that playMovie.
// - window.showLocked(name) says that the file of that name waits for its password (the viewer
//   cancelled the program's password dialog); the page asks for it again with "unlock".
// - window.showFailure(cause) shows the error text with a cause the program found itself, before
//   any playMovie: one of the keys of CAUSES in message.js ("missing", "damaged", "corrupted",
//   "codec", "cut");
//   any other cause shows the error text alone.
// - The page asks for files with "play:<index>" (of the list) and "resume:<index>" (of the recent
//   files), reports each file's length as "duration:<seconds>", and says "countdown:on" and
//   "countdown:off" around the countdown to the next file.
// - Through window.external.onJsFuncClick, when the host provides it, the page sends "ready" once
//   it can take playMovie; "position:<seconds>" at least every 5 s while playing and at once on
//   pause, seek, stop and end; "settings:<json>" when the viewer changes volume, mute or speed;
//   "open", "openurl", "machinecode" and "about" when the viewer picks those in the page's
//   right-click menu. host-messages.js declares every message the page sends, as the program's
//   PageMessages.h does.
// Opened as player.html#<name> the page plays that name by itself, with the subtitle tracks the
// server lists for it ("<name>?subtitles").
//
// Every request reaches the server on a new connection, and each new connection cuts the stream
// that is running; so the page loads all its files (these modules among them) before playing, and
// plays one stream at a time.
//
// The page's modules, one concern each: playback.js opens a media and runs one playback at a time,
// through flv-playback.js (FLV by Media Source, with the server's loader in flv-loader.js),
// fragmented-playback.js (fragmented MP4 by Media Source, with its index read by mp4-fragments.js)
// or native-playback.js (what the engine plays itself, the fallback for old codecs among it), on
// the element that media-element.js keeps; controls.js, keys.js and menu.js are what the viewer
// drives; settings.js holds the viewer's choices; host.js speaks to the desktop program; message.js
// shows why nothing plays; time-format.js writes times and lengths; leftover-workers.js removes any
// service worker the engine still keeps for it; mp4-codecs.js and stall-watch.js tell what the
// engine cannot play and where it stands still. The course around the file: playlist.js (the
// folder's files, previous and next), countdown.js (the next file at the end), recent.js (the files
// to go on with before anything plays), locked-file.js (a file waiting for its password),
// license-screen.js (a licensed file that no licence here lets play) and subtitles.js (the tracks
// beside the file); osd.js puts brief words over the picture.
import {startControls, updateTime} from './controls.js';
import {startCountdowns} from './countdown.js';
import {HOST_MESSAGE} from './host-messages.js';
import {hasHost, startPositionReports, tellHost} from './host.js';
import {startKeys} from './keys.js';
import {workersGone} from './leftover-workers.js';
import {startLicenseScreen} from './license-screen.js';
import {hideLocked, startLocked} from './locked-file.js';
import {setMark, startMark} from './mark.js';
import {startMenu} from './menu.js';
import {CAUSES, showError} from './message.js';
import {expectResume, startOsd} from './osd.js';
import {parseStart, play, stopPlayback} from './playback.js';
import {startPlaylist} from './playlist.js';
import {startRecent} from './recent.js';
import {applySettings} from './settings.js';
import {setSubtitles, startSubtitles} from './subtitles.js';

if (window.mpegts) {
  // Keep the console to warnings and errors.
  Object.assign(
      mpegts.LoggingControl, {enableVerbose: false, enableDebug: false, enableInfo: false});
}

// Page functions called by the desktop program; they return nothing.
window.playMovie = function(name, startSeconds) {
  const start = parseStart(startSeconds);
  expectResume(start);
  play(String(name), start).catch((error) => {
    console.error(error);
    showError();
  });
  updateTime();
};
window.stop = function() {
  stopPlayback();
  updateTime();
};
window.applySettings = function(json) {
  applySettings(json);
};
window.setSubtitles = function(json) {
  setSubtitles(json);
};
window.setMark = function(json) {
  setMark(json);
};
window.showFailure = function(cause) {
  const key = String(cause);
  hideLocked();
  const status = /^remote:([1-5][0-9][0-9])$/.exec(key);
  if (status) {
    showError(`${CAUSES.remote}（HTTP ${status[1]}）`);
    return;
  }
  showError(Object.prototype.hasOwnProperty.call(CAUSES, key) ? CAUSES[key] : '');
};

function playFromHash() {
  let name = location.hash.slice(1);
  try {
    name = decodeURIComponent(name);
  } catch (error) {
    // Not percent-encoded text: take the name as it stands.
  }
  if (!name) {
    return;
  }
  if (hasHost()) {
    window.playMovie(name);
    return;
  }
  // Without a desktop program to announce them, the server lists the tracks beside the file.
  // The list is asked for before the media, since every new request cuts the running stream.
  fetch(`${encodeURIComponent(name)}?subtitles`, {cache: 'no-store'})
      .then((response) => response.ok ? response.text() : '{}')
      .catch(() => '{}')
      .then((json) => {
        setSubtitles(json);
        window.playMovie(name);
      });
}

startPositionReports();
startControls();
// Before the player's keys, which take Space for a video that a locked file does not have.
startLocked();
startLicenseScreen();
startKeys();
startMenu();
startPlaylist();
startCountdowns();
startRecent();
startSubtitles();
startOsd();
startMark();
workersGone.then(() => {
  tellHost(HOST_MESSAGE.ready);
  playFromHash();
  window.addEventListener('hashchange', playFromHash);
});
