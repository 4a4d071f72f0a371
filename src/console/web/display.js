// The picture: the game's frames on the canvas, its scaling, and full screen.
import { status } from './status.js';

export const canvas = document.getElementById('canvas');
const context = canvas.getContext('2d', { alpha: false });
const stage = document.getElementById('stage');

let pendingKeyMs = null;
// A key the game took at `ms` (an event's time): the next picture is the one it produced.
export function keyTaken(ms) {
  if (pendingKeyMs === null) pendingKeyMs = ms;
}

export function present(pointer, width, height, left, top, columns, rows) {
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
    updateScaling();
  }
  // Text screens ask for the digits and the keyboard, pictures for the arrows.
  const kind = width >= 640 ? 'text' : 'graphics';
  if (document.body.dataset.screen !== kind) document.body.dataset.screen = kind;
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
  context.putImageData(new ImageData(bytes, width, height), 0, 0, left, top, columns, rows);
  const t = performance.now();
  status.presents += 1;
  if (status.firstPresentMs === null) status.firstPresentMs = t;
  status.lastPresentMs = t;
  if (pendingKeyMs !== null) {
    if (status.keyToPresentMs.length >= 1000) status.keyToPresentMs.shift();
    status.keyToPresentMs.push(t - pendingKeyMs);
    pendingKeyMs = null;
  }
}

// Shrunk, the picture is scaled smoothly, so that no column of a character is dropped; at its
// own size and above, sharply.
export function updateScaling() {
  const box = canvas.getBoundingClientRect();
  const ratio = window.devicePixelRatio || 1;
  const scale = Math.min(box.width * ratio / canvas.width, box.height * ratio / canvas.height);
  canvas.classList.toggle('shrunk', scale < 0.999);
}
if (window.ResizeObserver) new ResizeObserver(updateScaling).observe(canvas);
window.addEventListener('resize', updateScaling);

export function toggleFullscreen() {
  if (document.fullscreenElement) {
    document.exitFullscreen().catch(() => {});
  } else if (stage.requestFullscreen) {
    stage.requestFullscreen().catch(() => {});
  }
}
document.getElementById('fullscreen').addEventListener('click', (event) => {
  event.currentTarget.blur();  // Space and Enter belong to the game, not to this button
  toggleFullscreen();
});
