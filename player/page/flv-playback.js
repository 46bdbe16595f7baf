// FLV through Media Source: mpegts.js with this server's loader, bounded memory, exact seeks and
// the server's keyframe index for files without their own.
import {createDamageStop, mediaIsDamaged} from './damage-stop.js';
import {createFlvSeekLoader, enableIndexedSeeking, keyframeLanding, knownKeyframes, MEDIA_DAMAGED_STATUS} from './flv-loader.js';
import {elementErrorCause, hasMedia, knownDuration, secondsBuffered, seekPlainly, startWhenKnown, useSeeking, video, watchJumpsGoing} from './media-element.js';
import {CAUSES, showError} from './message.js';
import {applyToElement} from './settings.js';
import {watchSeeks, watchStart} from './stall-watch.js';

// Media arriving this far ahead of the play position is passed to the player in pieces of at
// least BATCH_BYTES.
const BATCH_AHEAD_S = 2;
const BATCH_BYTES = 256 * 1024;

// The cause behind an error the player library reports, as the viewer reads it. `info.code` is
// the status of the answer that failed; a stream cut at a damaged part of a sealed file is
// reopened from there and refused with MEDIA_DAMAGED_STATUS, which the library then reports as
// a reconnect that failed.
function playerErrorCause(type, detail, info) {
  const details = mpegts.ErrorDetails;
  if (type === mpegts.ErrorTypes.NETWORK_ERROR) {
    if (info && info.code === MEDIA_DAMAGED_STATUS) {
      return CAUSES.corrupted;
    }
    return detail === details.NETWORK_STATUS_CODE_INVALID ? CAUSES.missing : CAUSES.cut;
  }
  switch (detail) {
    case details.MEDIA_FORMAT_ERROR:
      return CAUSES.damaged;
    case details.MEDIA_FORMAT_UNSUPPORTED:
    case details.MEDIA_CODEC_UNSUPPORTED:
      return CAUSES.codec;
    default:
      // Media Source refused what it was given; the element tells why, if anything does.
      return elementErrorCause();
  }
}

// True when this engine can play FLV through Media Source.
export function canPlayFlv() { return !!window.mpegts && mpegts.isSupported(); }

// Plays the FLV at `url` from `start` seconds. `prefetched` is the opened first answer
// ({response, reader, head}) and `probe` aborts it. When the codecs are beyond Media Source and
// `isCurrent()` still holds, the player is undone and `fallBack(resumeAt)` takes over. Gives back
// what undoes the playback.
export function playFlv(url, prefetched, probe, start, {isCurrent, fallBack}) {
  let pending = prefetched;
  const Loader = createFlvSeekLoader(mpegts, {
    fetch: (...args) => fetch(...args),
    // The probe's answer is the start of the stream; handing it over saves a request.
    takePrefetched: (from) => {
      const taken = from === 0 ? pending : null;
      pending = null;
      return taken;
    },
    // Well ahead of the play position the stream arrives in pieces of a quarter megabyte: a
    // few appends a second instead of a hundred.
    batchBytes: () => (secondsBuffered() > BATCH_AHEAD_S ? BATCH_BYTES : 0),
  });
  const flv = mpegts.createPlayer({type: 'flv', isLive: false, url}, {
    enableStashBuffer: false,
    customLoader: Loader,
    // Bounded memory on long media: a minute ahead of the play position is loaded (the stream
    // pauses there and goes on when half a minute is left), and what lies more than a minute
    // behind is dropped (down to half a minute). The seek keys' steps stay inside that window.
    // With the player library's defaults (three minutes each way) a 3 Mbit/s file keeps up to
    // about 90 MB more media in memory.
    autoCleanupSourceBuffer: true,
    autoCleanupMaxBackwardDuration: 60,
    autoCleanupMinBackwardDuration: 30,
    lazyLoad: true,
    lazyLoadMaxDuration: 60,
    lazyLoadRecoverDuration: 30,
    // Seeks keep the asked time: the element decodes from the keyframe before it and shows the
    // frame at the target first, instead of jumping back to the keyframe.
    accurateSeek: true,
    // Nobody reads the statistics; a timer a minute apart instead of every 0.6 s.
    statisticsInfoReportInterval: 60000,
  });
  const onError = (type, detail, info) => {
    // Flash-era codecs (H.263, VP6) are beyond Media Source, but the engine itself may play the
    // file; where it cannot either, the fallback shows the error text.
    if (detail === mpegts.ErrorDetails.MEDIA_CODEC_UNSUPPORTED && isCurrent()) {
      const resumeAt = hasMedia() ? video.currentTime : start;
      undo();
      fallBack(resumeAt);
      return;
    }
    const cause = playerErrorCause(type, detail, info);
    // A stream that ended at a damaged part of a sealed file leaves the media before it to play:
    // the playback stops where that ends. A cut stream may have ended there too.
    if (type === mpegts.ErrorTypes.NETWORK_ERROR && hasMedia()) {
      if (cause === CAUSES.corrupted) {
        damage.streamEnded();
        return;
      }
      mediaIsDamaged(url).then((damaged) => {
        if (!isCurrent()) {
          return;
        }
        if (damaged) {
          damage.streamEnded();
        } else {
          showError(cause);
        }
      });
      return;
    }
    showError(cause);
  };
  const damage = createDamageStop();
  const onElementError = () => showError(elementErrorCause());
  flv.on(mpegts.Events.ERROR, onError);
  video.addEventListener('error', onElementError);
  let dropStart = () => {};
  let stopWatches = () => {};
  const undo = () => {
    damage.undo();
    dropStart();
    stopWatches();
    video.removeEventListener('error', onElementError);
    flv.off(mpegts.Events.ERROR, onError);
    flv.destroy();
    probe.abort();
    seekPlainly();
  };
  // mpegts.js seeks at once through its own API; a plain currentTime change would wait for the
  // seek bar to settle first.
  const seek = (seconds) => {
    flv.currentTime = seconds;
  };
  useSeeking(
      seek, (from, delta) => keyframeLanding(knownKeyframes(flv), from, delta, knownDuration()));
  // An FLV without its own keyframe index seeks with the one the server builds.
  enableIndexedSeeking(flv, {fetch: (...args) => fetch(...args), url});
  flv.attachMediaElement(video);
  applyToElement();
  flv.load();
  // Media Source in some engines leaves a gap at the start of files whose first pictures share one
  // decode time (GStreamer's muxer writes them so): the seek watch below moves playback over it,
  // and a file that still never starts is taken on by the engine's own playback without a word
  // to the viewer. And where the file's own keyframe index points
  // at other tags than pictures, a seek loads from a point whose first picture lies after the
  // target and would wait for ever: it goes on from that picture.
  const stopStartWatch = watchStart(video, () => {
    if (isCurrent()) {
      undo();
      fallBack(start);
    }
  });
  const stopSeekWatch = watchSeeks(video, seek);
  // Whatever else leaves a jump standing is got going, or said.
  const stopJumpWatch = watchJumpsGoing(seek);
  stopWatches = () => {
    stopStartWatch();
    stopSeekWatch();
    stopJumpWatch();
  };
  dropStart = startWhenKnown(start, seek);
  return undo;
}
