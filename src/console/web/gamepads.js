// Gamepads, with the window's mapping: the first pad steers player 1 with the arrows, the second
// player 2 with E S D F; A Enter, B N, X Space, Y Y, Start P, Back Q. The D-pad and the left stick
// repeat while held.
import { REPEAT_DELAY_MS, REPEAT_INTERVAL_MS, firstGesture, pressKey } from './keys.js';

const BUTTON_KEYS = [[0, 'Enter', 'Enter'], [1, 'KeyN', 'n'], [2, 'Space', ' '],
  [3, 'KeyY', 'y'], [9, 'KeyP', 'p'], [8, 'KeyQ', 'q']];
const DPAD = { 12: 1, 13: 2, 14: 3, 15: 4 };  // up, down, left, right
const DIRECTION_KEYS = [null,
  [['ArrowUp', 'ArrowUp'], ['ArrowDown', 'ArrowDown'], ['ArrowLeft', 'ArrowLeft'],
    ['ArrowRight', 'ArrowRight']],
  [['KeyE', 'e'], ['KeyD', 'd'], ['KeyS', 's'], ['KeyF', 'f']]];
const STICK_PUSH = 16000;  // of 32767: the stick is pushed...
const STICK_RELEASE = 12000;  // ...and let go again below this
const places = [null, null];
let active = !document.hidden;
let polling = false;

function along(x, y, direction) {
  return [0, -y, y, -x, x][direction];
}
function stickDirection(x, y, held) {
  const ax = Math.abs(x);
  const ay = Math.abs(y);
  const strongest = ax >= ay ? (x < 0 ? 3 : 4) : (y < 0 ? 1 : 2);
  const strength = Math.max(ax, ay);
  if (held !== 0) {
    const kept = along(x, y, held);
    if (kept >= STICK_RELEASE && (strongest === held || strength < Math.trunc(kept * 5 / 4))) {
      return held;
    }
  }
  return strength >= STICK_PUSH ? strongest : 0;
}
function pressDirection(player, direction) {
  const [code, key] = DIRECTION_KEYS[player][direction - 1];
  pressKey(code, key);
}
function push(place, player, direction, source, now) {
  pressDirection(player, direction);
  place.repeating = source;
  place.repeatDirection = direction;
  place.repeatAt = now + REPEAT_DELAY_MS;
}
function pressedButtons(pad) {
  return pad.buttons.map((b) => (typeof b === 'object' ? b.pressed : b > 0.5));
}
// Free places go to connected pads in the order the browser lists them; a pad keeps its
// player while it stays connected.
function assign(list) {
  for (let i = 0; i < 2; ++i) {
    const place = places[i];
    if (place && !list.some((pad) => pad && pad.connected && pad.index === place.index)) {
      places[i] = null;
    }
  }
  for (const pad of list) {
    if (!pad || !pad.connected || places.some((p) => p && p.index === pad.index)) continue;
    const free = places.indexOf(null);
    if (free < 0) break;
    places[free] = { index: pad.index, held: pressedButtons(pad), stick: 0, repeating: null,
      repeatDirection: 0, repeatAt: 0 };
  }
}
function poll() {
  const list = Array.from(navigator.getGamepads ? navigator.getGamepads() : []);
  assign(list);
  const now = performance.now();
  places.forEach((place, i) => {
    if (!place) return;
    const pad = list.find((p) => p && p.index === place.index);
    const player = i + 1;
    const buttons = pressedButtons(pad);
    const x = Math.round((pad.axes[0] || 0) * 32767);
    const y = Math.round((pad.axes[1] || 0) * 32767);
    if (!active) {
      place.held = buttons;
      place.repeating = null;
      place.stick = 0;
      return;
    }
    buttons.forEach((down, b) => {
      const was = place.held[b] || false;
      if (down === was) return;
      const direction = DPAD[b];
      if (direction) {
        if (down) push(place, player, direction, b, now);
        else if (place.repeating === b) place.repeating = null;
      } else if (down) {
        for (const [button, code, key] of BUTTON_KEYS) if (button === b) pressKey(code, key);
      }
      if (down) firstGesture();
    });
    place.held = buttons;
    const direction = stickDirection(x, y, place.stick);
    if (direction !== place.stick) {
      if (place.repeating === 'stick') place.repeating = null;
      place.stick = direction;
      if (direction !== 0) push(place, player, direction, 'stick', now);
    }
    if (place.repeating !== null && now >= place.repeatAt) {
      pressDirection(player, place.repeatDirection);
      // A late poll gets one repeat, not a burst of them.
      place.repeatAt += REPEAT_INTERVAL_MS;
      if (place.repeatAt <= now) place.repeatAt = now + REPEAT_INTERVAL_MS;
    }
  });
  polling = places.some(Boolean);
  if (polling) requestAnimationFrame(poll);
}
export function start() {
  if (!polling) {
    polling = true;
    requestAnimationFrame(poll);
  }
}
window.addEventListener('gamepadconnected', start);
window.addEventListener('gamepaddisconnected', start);

export function setActive(on) {
  active = on;
  if (on) start();
}
