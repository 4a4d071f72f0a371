// What the page says when the game ends, and where "Play again" goes.
import { addressWithout, online } from './address.js';
import { localTable } from './score_store.js';
import { stopSound } from './sound.js';
import { status } from './status.js';

// A join code is good for one game: the guest's or watcher's "Play again" is the page alone.
let againAddress = online === 'guest' || online === 'watcher'
  ? location.pathname : location.pathname + location.search;
document.getElementById('play-again').addEventListener('click', () => {
  location.assign(againAddress);
});

function showPanel(text, error) {
  document.getElementById('ended-text').textContent = text;
  const shown = document.getElementById('ended-error');
  shown.textContent = error || '';
  shown.hidden = !error;
  document.getElementById('start').hidden = true;
  document.getElementById('screen').classList.add('ended');
  document.getElementById('ended').hidden = false;
  document.getElementById('play-again').focus();
}

export function ended(exitStatus) {
  status.running = false;
  status.ended = exitStatus;
  stopSound();
  if (exitStatus === 0) {
    showPanel('The game has ended.');
    return;
  }
  let error = status.errors.length ? status.errors[status.errors.length - 1]
                                   : 'It ended with an error.';
  if (exitStatus === 2 && online) {
    error = 'The game cannot be played online: ' + error;
    againAddress = location.pathname;
  } else if (exitStatus === 2) {
    error = 'The address asks for what the game cannot do: ' + error;
    againAddress = location.pathname;
  }
  showPanel('The game has stopped.', error);
  document.getElementById('table-actions').hidden = !localTable();
}

// A setting of the address the page refused: no game starts, and "Play again" goes without it.
export function cannotStart(setting, problem) {
  againAddress = addressWithout(setting);
  document.getElementById('play-again').textContent = 'Play without it';
  showPanel('The game cannot start.', problem);
}
