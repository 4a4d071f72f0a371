// Online: the join code and links to give, what the online game says, and its delay.
import { args, online } from './address.js';
import { status } from './status.js';

status.online = online;
if (online) {
  document.body.classList.add('online');
  document.getElementById('online').hidden = false;
  document.getElementById('online-hidden').hidden = !document.hidden;
  // Each side steers its own player with the arrows; E S D F steer nobody here.
  const hints = document.querySelectorAll('#controls > span');
  hints[0].textContent = online === 'watcher'
    ? 'You are watching: your keys steer nobody'
    : 'You are player ' + (online === 'host' ? 1 : 2) + ': arrow keys, keypad or gamepad';
  hints[1].remove();
  if (online === 'watcher') {
    hints[2].remove();  // nor do they pause or quit the game
    document.getElementById('online-hidden').textContent = 'This tab is hidden: the browser ' +
        'slows it down, and the game it follows catches up when the tab is shown again.';
  }
}
document.getElementById('play-online').addEventListener('click', (event) => {
  event.currentTarget.blur();
  // The hosted game keeps this page's seed and sound (the guest gets the seed from the host);
  // a seed the page refused is left out.
  const seedAt = args.indexOf('--seed');
  location.assign(location.pathname + '?host' + (seedAt >= 0 ? '&seed=' + args[seedAt + 1] : '') +
                  (args.includes('--mute') ? '&mute' : ''));
});
export function onlineCode(code) {
  status.onlineCode = code;
  const link = location.origin + location.pathname + '?join=' + encodeURIComponent(code);
  document.getElementById('online-code').textContent = code;
  const shown = document.getElementById('online-link');
  shown.href = link;
  shown.textContent = link;
  document.getElementById('online-invite').hidden = false;
  const watch = location.origin + location.pathname + '?watch=' + encodeURIComponent(code);
  const watchLink = document.getElementById('online-watch-link');
  watchLink.href = watch;
  watchLink.textContent = watch;
  document.getElementById('online-watch').hidden = false;
}
export function onlineStatus(text) {
  if (status.onlineStatus.length >= 100) status.onlineStatus.shift();
  status.onlineStatus.push(text);
  document.getElementById('online-status').textContent = text;
  if (text === 'player 2 is here') document.getElementById('online-invite').hidden = true;
}
export function onlineDelay(ms) {
  status.onlineDelayMs = ms;
  document.getElementById('online-delay').textContent = '(online, delay ' + ms + ' ms)';
}

// Hidden, the tab is slowed down by the browser: the page says what that does to the game.
export function tabHidden(hidden) {
  if (online) document.getElementById('online-hidden').hidden = !hidden;
}
