// Removes any service worker registered for the page, as the page an earlier install kept in the
// engine's data may have one. Left registered, the engine checks the worker's script for updates
// about a second after each page load, on a connection of its own, and any new connection ends
// the stream that is playing. The video element needs no worker: the server answers its range
// requests.
//
// Unregistering takes no request, and once nothing is registered the engine checks nothing. A page
// that loaded under such a worker stays controlled by it until it goes away; the worker passes its
// requests on, so that page plays as usual.

async function unregisterAll() {
  if (!('serviceWorker' in navigator)) {
    return;
  }
  try {
    const registrations = await navigator.serviceWorker.getRegistrations();
    await Promise.all(registrations.map((registration) => registration.unregister()));
  } catch (error) {
    console.warn('service workers left registered:', error);
  }
}

// Settles once no service worker is registered for the page (or removing them failed).
export const workersGone = unregisterAll();
