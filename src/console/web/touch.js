// Touch: a D-pad per player, the keys the screen asks for, and the device's keyboard for the name.
import { updateScaling } from './display.js';
import {
  REPEAT_DELAY_MS, REPEAT_INTERVAL_MS, firstGesture, pressCharacter, pressKey,
} from './keys.js';

const touchArea = document.getElementById('touch');
function showTouch() {
  if (document.body.classList.contains('touch')) return;
  document.body.classList.add('touch');
  updateScaling();
}
if (navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches) showTouch();
window.addEventListener('pointerdown', (event) => {
  if (event.pointerType === 'touch') showTouch();
}, true);

// A held arrow repeats as a held gamepad direction does.
let touchRepeat = 0;
export function stopTouchRepeat() {
  clearTimeout(touchRepeat);
  clearInterval(touchRepeat);
  touchRepeat = 0;
}
for (const button of touchArea.querySelectorAll('button[data-code]')) {
  const press = () => pressKey(button.dataset.code, button.dataset.key);
  button.addEventListener('pointerdown', (event) => {
    event.preventDefault();  // no focus, no text selection, no emulated mouse
    firstGesture();
    stopTouchRepeat();
    press();
    if ('repeat' in button.dataset) {
      touchRepeat = setTimeout(() => {
        press();
        touchRepeat = setInterval(press, REPEAT_INTERVAL_MS);
      }, REPEAT_DELAY_MS);
    }
    if (button.setPointerCapture) button.setPointerCapture(event.pointerId);
  });
  for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
    button.addEventListener(type, stopTouchRepeat);
  }
}
touchArea.addEventListener('contextmenu', (event) => event.preventDefault());

// What the device's keyboard types goes to the game and not into the field.
const typing = document.getElementById('typing');
document.getElementById('keyboard').addEventListener('click', () => typing.focus());
typing.addEventListener('beforeinput', (event) => {
  if (event.inputType === 'deleteContentBackward') {
    event.preventDefault();
    pressKey('Backspace', 'Backspace');
  } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
    event.preventDefault();
    pressKey('Enter', 'Enter');
  }
});
typing.addEventListener('input', () => {
  const text = typing.value;
  typing.value = '';
  for (const c of text) pressCharacter(c);
});
