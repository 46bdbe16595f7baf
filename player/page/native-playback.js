// Media the engine plays by itself from the element's source: MP4 and F4V, and FLV whose codecs
// (Flash-era H.263, VP6) Media Source cannot take. The element seeks in them with byte ranges,
// which the server answers.
import {mediaRequestUrl} from './flv-loader.js';
import {elementErrorCause, startPlaying, startWhenKnown, video} from './media-element.js';
import {showError} from './message.js';
import {applyToElement} from './settings.js';
import {watchStart} from './stall-watch.js';

// Network errors of the video element repaired in a row before the page gives up.
const MAX_RECOVERIES = 3;

// Plays the media at `url` from `start` seconds; gives back what undoes it. `knownContainer` is
// false when the media's first bytes are those of no container the player knows.
export function playNative(url, start, {knownContainer = true} = {}) {
  const source = mediaRequestUrl(url, 0);
  let recoveries = 0;
  let resumeAt = 0;
  let resumePlaying = true;
  // Where playback was last seen; an element that reports a network error may already read 0.
  let lastPosition = 0;

  // A cut stream leaves the element with a network error; setting the source again and
  // restoring the position carries on from where it broke.
  const onError = () => {
    const error = video.error;
    if (!error || error.code !== MediaError.MEDIA_ERR_NETWORK || recoveries >= MAX_RECOVERIES) {
      showError(elementErrorCause(knownContainer));
      return;
    }
    recoveries += 1;
    resumeAt = lastPosition;
    resumePlaying = !video.paused;
    video.src = source;
    video.addEventListener('loadedmetadata', onReloaded, {once: true});
  };
  const onReloaded = () => {
    if (resumeAt > 0) {
      video.currentTime = resumeAt;
    }
    if (resumePlaying) {
      startPlaying();
    }
  };
  const onProgress = () => {
    if (video.readyState >= HTMLMediaElement.HAVE_METADATA) {
      lastPosition = video.currentTime;
    }
    if (video.currentTime > resumeAt + 1) {
      recoveries = 0;
    }
  };
  video.addEventListener('error', onError);
  video.addEventListener('timeupdate', onProgress);
  // With preload "auto" the engine downloads the whole file beside playback and, after a seek,
  // goes back for the part it skipped on a connection of its own; that connection ends the stream
  // playback reads (any new connection does), and the engine then stands still without an error.
  // With "metadata" it reads only onwards from where it plays. Media Source ignores the setting,
  // and undo puts it back for the playbacks that use it.
  const preload = video.preload;
  video.preload = 'metadata';
  // A new source cancels a play() made before it, so the source comes first.
  video.src = source;
  applyToElement();
  const dropStart = startWhenKnown(start, (seconds) => {
    video.currentTime = seconds;
  });
  // A seek to the place a file was left, made as the engine starts to play, now and then leaves
  // it standing at that place with the media there and the element saying it plays; pausing
  // and playing again gets it going.
  const stopStartWatch = watchStart(video, () => {
    video.pause();
    startPlaying();
  });
  return () => {
    stopStartWatch();
    video.preload = preload;
    dropStart();
    video.removeEventListener('error', onError);
    video.removeEventListener('timeupdate', onProgress);
    video.removeEventListener('loadedmetadata', onReloaded);
  };
}
