// The address's settings: ?seed=N and ?mute, checked here, and the online ones: ?host starts a
// game through the server that served the page, ?join=CODE joins one, ?watch=CODE follows one.
const params = new URLSearchParams(location.search);

export const args = [];  // the game's command line
export let online = null;  // 'host', 'guest' or 'watcher'
export let settingProblem = null;
export let problemSetting = null;  // the setting the page refused

if (params.has('seed')) {
  const seed = params.get('seed');
  if (/^[0-9]{1,10}$/.test(seed) && Number(seed) <= 4294967295) {
    args.push('--seed', String(Number(seed)));
  } else {
    problemSetting = 'seed';
    settingProblem = 'This address asks for the seed “' + seed + '”, but a seed is a whole ' +
        'number from 0 to 4294967295.';
  }
}
if (params.has('mute')) args.push('--mute');
const meeting = params.has('join') ? 'join' : params.has('watch') ? 'watch' : null;
if (meeting) {
  const code = params.get(meeting);
  if (/^[0-9A-Za-z-]{1,16}$/.test(code)) {
    online = meeting === 'join' ? 'guest' : 'watcher';
    args.push('--' + meeting, code);
  } else {
    problemSetting = meeting;
    settingProblem = 'This address asks to ' + meeting + ' the game “' + code + '”, but a ' +
        'join code is 8 letters and digits, as ABCD-EFGH.';
  }
} else if (params.has('host')) {
  online = 'host';
  args.push('--host');
}

// The address as it came, less a setting the page refused.
export function addressWithout(name) {
  const kept = location.search.slice(1).split('&')
    .filter((part) => part && decodeURIComponent(part.split('=')[0]) !== name);
  return location.pathname + (kept.length ? '?' + kept.join('&') : '');
}
