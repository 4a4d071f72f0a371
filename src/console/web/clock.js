// The game's clock: the page's monotonic clock, stopped while the tab is hidden; and its waits, a
// timer cut short by a key, with no timer at all while hidden. Online the other player is still
// there: the clock and the timers go on while hidden (as fast as the browser lets a hidden tab
// run).
import { online } from './address.js';

const startMs = performance.now();
let pausedMs = 0;
let hiddenSince = document.hidden && !online ? startMs : null;
export function nowMs() {
  const t = hiddenSince === null ? performance.now() : hiddenSince;
  return t - startMs - pausedMs;
}

let wakeUp = null;
let timer = 0;
export function wake() {
  if (!wakeUp) return;
  const resolve = wakeUp;
  wakeUp = null;
  clearTimeout(timer);
  resolve();
}
export function wait(ms) {
  return new Promise((resolve) => {
    wakeUp = resolve;
    // Timers may fire a little early on the page's clock; a wake before the deadline would only
    // cost a second wait.
    if (hiddenSince === null) timer = setTimeout(wake, Math.max(0, Math.ceil(ms) + 1));
  });
}

export function tabHidden(hidden) {
  if (online) return;
  if (hidden) {
    if (hiddenSince === null) hiddenSince = performance.now();
    clearTimeout(timer);
  } else {
    if (hiddenSince !== null) pausedMs += performance.now() - hiddenSince;
    hiddenSince = null;
    wake();
  }
}
