// Starts the service worker (sw.js), which lets the video element seek in media the server
// streams by offset.

// Longest wait for the service worker before playback goes on without it.
const WORKER_WAIT_MS = 3000;

// Registers sw.js and waits until it controls the page: its installation and update check
// open connections, which must not cut a stream that is already playing.
async function startWorker() {
  if (!('serviceWorker' in navigator)) {
    return;
  }
  try {
    await navigator.serviceWorker.register('sw.js', {scope: './'});
    if (!navigator.serviceWorker.controller) {
      await new Promise((resolve) => {
        navigator.serviceWorker.addEventListener('controllerchange', resolve, {once: true});
        setTimeout(resolve, WORKER_WAIT_MS);
      });
    }
  } catch (error) {
    // Without the worker, media still plays; only seeks in plain MP4 lose their help.
    console.warn('service worker unavailable:', error);
  }
}

// Settles once the worker controls the page, or playback has to go on without it.
export const workerReady = startWorker();
