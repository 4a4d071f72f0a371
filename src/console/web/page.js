// The page around the game: the canvas, keys from the keyboard, the touch controls and gamepads,
// sound, the stored hall of fame, pausing while the tab is hidden, and what the page says when
// the game ends. The game itself runs in quorv2.wasm; web_frontend.cpp calls the functions of
// Module.q2page below. This module wires the others together and loads the game.
import { args, problemSetting, settingProblem } from './address.js';
import * as clock from './clock.js';
import { canvas, present } from './display.js';
import * as sound from './sound.js';
import './keys.js';
import { stopTouchRepeat } from './touch.js';
import * as gamepads from './gamepads.js';
import { folderChanged, lockTable, openTable, syncFolder, unlockTable } from './score_store.js';
import * as onlineGame from './online.js';
import { recording } from './recordings.js';
import { cannotStart, ended } from './ending.js';
import { status } from './status.js';

document.addEventListener('visibilitychange', () => {
  const hidden = document.hidden;
  onlineGame.tabHidden(hidden);
  clock.tabHidden(hidden);
  sound.tabHidden(hidden);
  if (hidden) stopTouchRepeat();
  gamepads.setActive(!hidden);
});

if ('serviceWorker' in navigator && window.isSecureContext) {
  navigator.serviceWorker.register('sw.js').catch((error) => {
    console.warn('Quorv-2: no offline copy (' + error + ')');
  });
}

if (settingProblem) {
  cannotStart(problemSetting, settingProblem);
} else {
  window.Module = {
    arguments: args,
    canvas: canvas,
    print: (text) => console.log(text),
    printErr: (text) => {
      if (text.startsWith('warning:')) {
        console.warn(text);  // the runtime's own advice
        return;
      }
      if (text.startsWith('quorv2: ')) status.errors.push(text.slice('quorv2: '.length));
      console.error(text);
    },
    preRun: [() => {
      // The stored table is in the game's folder before the game starts.
      addRunDependency('quorv2-save-folder');
      openTable().then(() => removeRunDependency('quorv2-save-folder'));
    }],
    onRuntimeInitialized: () => {
      status.running = true;
      gamepads.start();
    },
    q2page: {
      nowMs: clock.nowMs,
      wait: clock.wait,
      present: present,
      folderChanged: folderChanged,
      syncFolder: syncFolder,
      lockTable: lockTable,
      unlockTable: unlockTable,
      ended: ended,
      sound: sound.sound,
      onlineCode: onlineGame.onlineCode,
      onlineStatus: onlineGame.onlineStatus,
      onlineDelay: onlineGame.onlineDelay,
      recording: recording,
      keepWaiting: () => true,
    },
  };
  const script = document.createElement('script');
  script.src = 'quorv2.js';
  document.body.appendChild(script);
}
