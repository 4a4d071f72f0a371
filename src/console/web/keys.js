// Keys: the keyboard, the touch controls and the gamepads all press them here.
import { wake } from './clock.js';
import { keyTaken, toggleFullscreen } from './display.js';
import { startAudio } from './sound.js';
import { status } from './status.js';

// A held direction repeats after half a second, 25 times a second: a touch arrow as a gamepad.
export const REPEAT_DELAY_MS = 500;
export const REPEAT_INTERVAL_MS = 40;

function gameTakes(code, key, modifiers) {
  const codeBytes = Module.lengthBytesUTF8(code) + 1;
  const keyBytes = Module.lengthBytesUTF8(key) + 1;
  const text = Module._q2webKeyText(codeBytes + keyBytes);
  Module.stringToUTF8(code, text, codeBytes);
  Module.stringToUTF8(key, text + codeBytes, keyBytes);
  return Module._q2webKey(text, text + codeBytes, modifiers) !== 0;
}
export function pressKey(code, key, modifiers = 0) {
  if (!status.running || !gameTakes(code, key, modifiers)) return false;
  if (status.pressed.length >= 200) status.pressed.shift();
  status.pressed.push(code);
  wake();
  return true;
}
// A character from the device's keyboard, pressed as the key that types it.
export function pressCharacter(c) {
  if (/^[a-z]$/i.test(c)) return pressKey('Key' + c.toUpperCase(), c, c < 'a' ? 1 : 0);
  if (/^[0-9]$/.test(c)) return pressKey('Digit' + c, c);
  if (c === ' ') return pressKey('Space', ' ');
  return pressKey('', c);
}

// The first key, click, touch or button starts the sound, which browsers allow only then.
const startBanner = document.getElementById('start');
export function firstGesture() {
  startBanner.hidden = true;
  startAudio();
}
window.addEventListener('pointerdown', firstGesture);

window.addEventListener('keydown', (event) => {
  if (!['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(event.key)) firstGesture();
  if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
    event.preventDefault();
    if (!event.repeat) toggleFullscreen();
    return;
  }
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.metaKey ? 8 : 0) | (event.getModifierState('AltGraph') ? 16 : 0);
  // Ctrl+R, Ctrl+W, F5 and the like stay the browser's.
  if (!pressKey(event.code, event.key, modifiers)) return;
  event.preventDefault();
  keyTaken(event.timeStamp);
}, true);
