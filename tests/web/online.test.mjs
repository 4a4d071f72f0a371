// A page and a native game meet in one online race through quorv2-server, which serves the page
// too (all on 127.0.0.1): the native side hosts (the headless runner, whose screens can be shot
// at exact console times), the page joins by its ?join= link and steers player 2 with the
// arrows. Both must show the same screens, the host's table gets the result, the page's own
// stored table is left alone, and the page's recording is the native side's, byte for byte, and
// replays alone to the same end.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { nativeBinary, site, startBrowser } from './harness.mjs';
import {
  FIXTURE_TABLE, MAZE_ROWS, SEED, assertPageScreen, assertSamePicture, canvasImage, differingRows,
  downloadFrom, headless, pages, press, pngImage, recordingHeader, replayAlone, shows, sleep,
  storedRecord, storeTable, type,
} from './game.mjs';

// Player 1 of a two-player game: the dialog, a round quit after 10 s, the name, to the end. Each
// screen shot stays a few seconds, for the page to be caught showing it too.
const HOST_SCRIPT = `0.5 key enter
1.0 type 2
+0.1 key enter
+0.2 type 1
+0.1 key enter
+0.2 key enter
+0.2 key enter
+0.2 key enter
3 key right
3.3 key down
7 shot round.png
10 key q
+0.5 key y
+1.5 key n
+1 type ANN
+0.2 key enter
+1 shot hall.png
+3 key enter
+1 shot credits.png
+1 key enter
+40 quit
`;
const GUEST_TABLE = '"Mine",700' + ',"Zero",0'.repeat(9) + '\r\n';

// A child process, its output kept, ended when the test is done.
function run(command, args, options) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  const proc = { child, out: '', err: '', exited: null };
  child.stdout.on('data', (chunk) => { proc.out += chunk; });
  child.stderr.on('data', (chunk) => { proc.err += chunk; });
  proc.exited = new Promise((resolve) => child.once('exit', (code) => resolve(code)));
  return proc;
}
async function waitFor(what, check, timeoutMs) {
  const start = Date.now();
  for (;;) {
    const value = check();
    if (value) return value;
    if (Date.now() - start > timeoutMs) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}
// A shot in `dir`, once its writer has written it whole: up to its PNG end chunk.
const PNG_END = Buffer.from('49454e44ae426082', 'hex');
function shotTaken(dir, name, timeoutMs = 40000) {
  return waitFor(name, () => {
    try {
      const bytes = readFileSync(path.join(dir, name));
      return bytes.subarray(-PNG_END.length).equals(PNG_END) ? bytes : null;
    } catch {
      return null;
    }
  }, timeoutMs);
}
const stopped = (proc) => proc && proc.child.exitCode === null && proc.child.signalCode === null;

// The page's recording of the game it played: the same bytes as the other side's `recording`,
// and alone, in the native headless runner, the page's last screen and the table `table`.
async function checkPageRecording(page, recording, table) {
  await page.waitForFunction(() => window.quorv2.recording?.stored === 'kept', { timeout: 10000 });
  const kept = await downloadFrom(page, '#download-recording', 'last.q2r');
  // A recording names the commit it was built from: both builds must be of the same one.
  assert.equal(recordingHeader(kept).version, recordingHeader(recording).version,
               'the page and the native game were built from other commits: rebuild both');
  assert.ok(kept.equals(recording), 'the page\'s recording is the other side\'s, byte for byte');
  const replay = replayAlone(kept, await page.evaluate(() => window.quorv2.recording.lastWait));
  assert.equal(replay.status, 0, `the page's recording does not replay alone:\n${replay.stderr}`);
  assertPageScreen(await canvasImage(page), await pngImage(page, replay.shot),
                   'the replay\'s last screen against the page\'s', 'credits');
  assert.ok(replay.table.equals(table), 'the replay ends with the host\'s table');
  return kept;
}

let server;
let chrome;
let work;
const consoleErrors = [];

before(async () => {
  work = mkdtempSync(path.join(tmpdir(), 'quorv2-online-'));
  server = run(path.join(path.dirname(nativeBinary), 'quorv2-server'),
               ['--listen', '127.0.0.1', '--port', '0', '--site', site]);
  const port = await waitFor('the server', () => server.out.match(/http:\/\/127\.0\.0\.1:(\d+)\//)
                                               ?.[1] || server.err.match(/http:\/\/127\.0\.0\.1:(\d+)\//)?.[1], 10000);
  server.url = `http://127.0.0.1:${port}/`;
  server.port = port;
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.close();
  if (stopped(server)) server.child.kill();
  if (work) rmSync(work, { recursive: true, force: true });
});

test('a page joins a native host by its link and both play one game', { timeout: 90000 }, async () => {
  const hostDir = path.join(work, 'host');
  const aloneDir = path.join(work, 'alone');
  for (const dir of [hostDir, aloneDir]) {
    rmSync(dir, { recursive: true, force: true });
    mkdirSync(dir);
    writeFileSync(path.join(dir, 'SCORE.DAT'), FIXTURE_TABLE);
  }
  const openPage = pages(chrome, server, consoleErrors);

  // The page's own table, which the guest must never write.
  const page = await openPage(`?seed=${SEED}`);
  await storeTable(page, GUEST_TABLE);
  const guestRecord = await storedRecord(page);

  writeFileSync(path.join(hostDir, 'host.q2s'), HOST_SCRIPT);
  const host = run(nativeBinary, ['--headless', '--script', 'host.q2s', '--seed', String(SEED),
    '--host', '--server', `127.0.0.1:${server.port}`, '--record', 'host.q2r'], { cwd: hostDir });
  try {
    const code = await waitFor('the join code', () => host.out.match(/join code (\S+)/)?.[1], 10000);
    await page.goto(`${server.url}?join=${code}`);
    await page.waitForFunction(() => window.quorv2?.onlineStatus?.some((s) => s.startsWith('joined')),
                               { timeout: 15000 });
    assert.equal(await page.evaluate(() => window.quorv2.online), 'guest');
    // Player 2's own steering, a little after the round has begun.
    await sleep(3500);
    for (const key of ['ArrowRight', 'ArrowDown', 'ArrowRight', 'ArrowDown']) {
      await page.keyboard.press(key);
      await sleep(250);
    }

    // The same screens on both sides, pixel for pixel, as the host shoots them (the clock's rows
    // of the round aside: the page is caught a little later).
    const shot = (name) => readFileSync(path.join(hostDir, name));
    await shows(page, await pngImage(page, await shotTaken(hostDir, 'round.png')), 'the round',
                ...MAZE_ROWS, 2500);
    await shows(page, await pngImage(page, await shotTaken(hostDir, 'hall.png')), 'the hall of fame',
                0, 400, 2500);

    await waitFor('the host to end', () => !stopped(host), 30000);
    assert.equal(await host.exited, 0, `the host ended badly:\n${host.err}`);
    await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 20000 });
    const state = await page.evaluate(() => ({ ...window.quorv2 }));
    assert.equal(state.ended, 0, `the page ended badly: ${state.errors.join('; ')}`);
    assert.ok(state.onlineDelayMs > 0, 'the page shows the input delay');
    assert.ok(state.pressed.includes('ArrowRight'), 'the page took its player\'s keys');
    assert.doesNotMatch(host.err, /out of step/);
    // The page's last picture is the credits the host shot last (the blank screen after them
    // is never presented: the program ends).
    assertPageScreen(await canvasImage(page), await pngImage(page, shot('credits.png')),
                     'the page\'s last screen against the host\'s', 'credits');

    // The page's keys steered player 2 in both games: alone, the host's round looks otherwise.
    headless(aloneDir, HOST_SCRIPT);
    const round = await pngImage(page, shot('round.png'));
    const alone = await pngImage(page, readFileSync(path.join(aloneDir, 'round.png')));
    assert.notDeepEqual(differingRows(round, alone, ...MAZE_ROWS), [],
                        'player 2 moved in the online round');

    // The host's table has the name; the guest's own is as it was.
    const table = readFileSync(path.join(hostDir, 'SCORE.DAT'), 'latin1');
    assert.match(table, /"ANN",/);
    assert.deepEqual(await storedRecord(page), guestRecord, 'the guest never wrote its own table');
    await checkPageRecording(page, shot('host.q2r'), shot('SCORE.DAT'));
    assert.deepEqual(consoleErrors, [], 'no error appeared in the page\'s console');
  } finally {
    if (stopped(host)) host.child.kill();
    await page.close();
  }
});

test('"Play online" hosts on the page, and a native guest joins by the code it shows',
     { timeout: 90000 }, async () => {
  const guestDir = path.join(work, 'guest');
  mkdirSync(guestDir);
  const guestTable = 'the guest table, never written\r\n';
  writeFileSync(path.join(guestDir, 'SCORE.DAT'), guestTable);
  const openPage = pages(chrome, server, consoleErrors);
  const page = await openPage(`?seed=${SEED}&mute`);
  await storeTable(page, FIXTURE_TABLE);
  let guest;
  let watcher;
  try {
    await Promise.all([page.waitForNavigation(), page.click('#play-online')]);
    assert.equal(await page.evaluate(() => location.search), `?host&seed=${SEED}&mute`,
                 'the hosted game keeps the page\'s settings');
    const code = await page.waitForFunction(() => window.quorv2?.onlineCode, { timeout: 15000 })
      .then((handle) => handle.jsonValue());
    const invite = await page.evaluate(() => ({
      shown: !document.getElementById('online-invite').hidden,
      link: document.getElementById('online-link').href,
      watchLink: document.getElementById('online-watch-link').href,
      text: document.getElementById('online').textContent.replace(/\s+/g, ' '),
    }));
    assert.ok(invite.shown, 'the page shows the code while it waits');
    assert.equal(invite.link, `${server.url}?join=${code}`);
    assert.equal(invite.watchLink, `${server.url}?watch=${code}`);
    // A native watcher, there before the guest, follows the page's game.
    const watchDir = path.join(work, 'watch-page-host');
    mkdirSync(watchDir);
    writeFileSync(path.join(watchDir, 'watch.q2s'), '200 quit\n');
    watcher = run(nativeBinary, ['--headless', '--script', 'watch.q2s', '--watch',
      `127.0.0.1:${server.port}/${code}`, '--record', 'watch.q2r'], { cwd: watchDir });
    assert.match(invite.text, new RegExp(`Join code ${code}.*waiting for player 2`));

    // The guest's script plays the whole game: its arrows steer player 2, its other keys are the
    // shared keyboard's (the dialog, Q, Y/N, the name).
    writeFileSync(path.join(guestDir, 'guest.q2s'), HOST_SCRIPT);
    guest = run(nativeBinary, ['--headless', '--script', 'guest.q2s', '--join',
      `127.0.0.1:${server.port}/${code}`, '--record', 'guest.q2r'], { cwd: guestDir });
    await shows(page, await pngImage(page, await shotTaken(guestDir, 'hall.png')),
                'the hall of fame', 0, 400, 2500);
    await waitFor('the guest to end', () => !stopped(guest), 40000);
    assert.equal(await guest.exited, 0, `the guest ended badly:\n${guest.err}`);
    await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 20000 });
    const state = await page.evaluate(() => ({ ...window.quorv2 }));
    assert.equal(state.ended, 0, `the page ended badly: ${state.errors.join('; ')}`);
    assert.equal(state.online, 'host');
    assert.ok(state.onlineStatus.includes('player 2 is here'));
    assert.doesNotMatch(guest.err, /out of step/);
    assertPageScreen(await canvasImage(page),
                     await pngImage(page, await shotTaken(guestDir, 'credits.png')),
                     'the page\'s last screen against the guest\'s', 'credits');

    // The host page's stored table has the name; the native guest's own is as it was.
    const record = await storedRecord(page);
    assert.match(Buffer.from(record.contents).toString('latin1'), /"ANN",/);
    assert.equal(readFileSync(path.join(guestDir, 'SCORE.DAT'), 'latin1'), guestTable);
    const recording = await checkPageRecording(page, readFileSync(path.join(guestDir, 'guest.q2r')),
                                               Buffer.from(record.contents));
    assert.equal(recordingHeader(recording).seed, SEED, 'the host page\'s seed reached the guest');
    await waitFor('the watcher to end', () => !stopped(watcher), 20000);
    assert.equal(await watcher.exited, 0, `the watcher ended badly:\n${watcher.err}`);
    assert.ok(readFileSync(path.join(work, 'watch-page-host', 'watch.q2r')).equals(recording),
              'the watcher\'s recording is the players\', byte for byte');
    assert.deepEqual(consoleErrors, [], 'no error appeared in the page\'s console');
  } finally {
    if (stopped(guest)) guest.child.kill();
    if (stopped(watcher)) watcher.child.kill();
    await page.close();
  }
});

test('a page follows two native players by its ?watch= link, to the byte', { timeout: 90000 },
     async () => {
  const hostDir = path.join(work, 'watched-host');
  const guestDir = path.join(work, 'watched-guest');
  for (const dir of [hostDir, guestDir]) mkdirSync(dir);
  writeFileSync(path.join(hostDir, 'SCORE.DAT'), FIXTURE_TABLE);
  writeFileSync(path.join(hostDir, 'host.q2s'), HOST_SCRIPT);
  writeFileSync(path.join(guestDir, 'guest.q2s'), '3.5 key left\n+0.3 key down\n200 quit\n');
  const openPage = pages(chrome, server, consoleErrors);
  const page = await openPage(`?seed=${SEED}`);
  await storeTable(page, GUEST_TABLE);
  const ownRecord = await storedRecord(page);
  const host = run(nativeBinary, ['--headless', '--script', 'host.q2s', '--seed', String(SEED),
    '--host', '--server', `127.0.0.1:${server.port}`, '--record', 'host.q2r'], { cwd: hostDir });
  let guest;
  try {
    const code = await waitFor('the join code', () => host.out.match(/join code (\S+)/)?.[1], 10000);
    await page.goto(`${server.url}?watch=${code}`);
    await page.waitForFunction(
      () => window.quorv2?.onlineStatus?.some((s) => s.startsWith('waiting for the game')),
      { timeout: 15000 });
    assert.equal(await page.evaluate(() => window.quorv2.online), 'watcher');
    guest = run(nativeBinary, ['--headless', '--script', 'guest.q2s', '--join',
      `127.0.0.1:${server.port}/${code}`], { cwd: guestDir });
    await waitFor('the players to end', () => !stopped(host) && !stopped(guest), 40000);
    assert.equal(await host.exited, 0, `the host ended badly:\n${host.err}`);
    assert.equal(await guest.exited, 0, `the guest ended badly:\n${guest.err}`);
    // The players ran ahead; the page catches up, then ends where their game did.
    await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 60000 });
    const state = await page.evaluate(() => ({ ...window.quorv2 }));
    assert.equal(state.ended, 0, `the page ended badly: ${state.errors.join('; ')}`);
    assert.ok(state.onlineStatus.some((s) => s.startsWith('watching the game of code')));
    await checkPageRecording(page, readFileSync(path.join(hostDir, 'host.q2r')),
                             readFileSync(path.join(hostDir, 'SCORE.DAT')));
    assert.deepEqual(await storedRecord(page), ownRecord, 'the watcher never wrote its own table');
    assert.deepEqual(consoleErrors, [], 'no error appeared in the page\'s console');
  } finally {
    if (stopped(host)) host.child.kill();
    if (stopped(guest)) guest.child.kill();
    await page.close();
  }
});

test('a window hosts under a virtual X server, and the page plays the whole game with it',
     { timeout: 90000 }, async () => {
  const winDir = path.join(work, 'window');
  mkdirSync(winDir);
  writeFileSync(path.join(winDir, 'SCORE.DAT'), FIXTURE_TABLE);
  const xvfb = run('Xvfb', ['-displayfd', '1', '-screen', '0', '1024x768x24', '-nolisten', 'tcp']);
  let host;
  let page;
  try {
    const display = await waitFor('the X server', () => xvfb.out.match(/^(\d+)\n/)?.[1], 10000);
    const env = { ...process.env, DISPLAY: `:${display}`,
      XDG_CONFIG_HOME: winDir, XDG_DATA_HOME: winDir };
    delete env.SDL_VIDEODRIVER;
    delete env.SDL_RENDER_DRIVER;
    host = run(nativeBinary, ['--host', '--server', `127.0.0.1:${server.port}`, '--seed',
      String(SEED), '--mute', '--data-dir', winDir], { cwd: winDir, env });
    const code = await waitFor('the join code', () => host.out.match(/join code (\S+)/)?.[1], 15000);
    const xdotool = (...args) => execFileSync('xdotool', args, { env, encoding: 'utf8' }).trim();
    const id = xdotool('search', '--sync', '--name', '^Quorv-2').split('\n')[0];

    page = await pages(chrome, server, consoleErrors)(`?join=${code}`);
    await page.waitForFunction(() => window.quorv2?.onlineStatus?.some((s) => s.startsWith('joined')),
                               { timeout: 15000 });
    // The page plays alone: its arrows steer player 2, its other keys are the shared keyboard's.
    await press(page, 'Enter', 500);
    for (const answer of ['2', '1', '', '', '']) {
      if (answer) await type(page, answer);
      await press(page, 'Enter', 300);
    }
    await sleep(2000);
    for (const key of ['ArrowRight', 'ArrowDown', 'ArrowRight']) await press(page, key, 300);
    await sleep(1000);
    await press(page, 'q', 600);
    await press(page, 'y', 1500);
    await press(page, 'n', 1500);
    await type(page, 'ANN');
    await press(page, 'Enter', 1500);

    // The window's own screenshot of the hall of fame is the page's picture.
    xdotool('windowfocus', '--sync', id);
    xdotool('key', 'F12');
    const shotName = await waitFor('the window\'s screenshot', () =>
      readdirSync(winDir).find((name) => name.endsWith('.png')), 10000);
    const windowShot = await shotTaken(winDir, shotName);
    assertSamePicture(await canvasImage(page), await pngImage(page, windowShot),
                      'the page\'s hall of fame against the window\'s');
    assert.match(xdotool('getwindowname', id), /online, delay \d+ ms/);

    await press(page, 'Enter', 1000);
    await press(page, 'Enter', 500);
    await waitFor('the window to end', () => !stopped(host), 20000);
    assert.equal(await host.exited, 0, `the window ended badly:\n${host.err}`);
    await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 20000 });
    assert.equal(await page.evaluate(() => window.quorv2.ended), 0);
    assert.doesNotMatch(host.err, /out of step/);
    assert.match(readFileSync(path.join(winDir, 'SCORE.DAT'), 'latin1'), /"ANN",/,
                 'the window\'s table has the name typed on the page');
    await checkPageRecording(page, readFileSync(path.join(winDir, 'last.q2r')),
                             readFileSync(path.join(winDir, 'SCORE.DAT')));
  } finally {
    if (stopped(host)) host.child.kill();
    await page?.close();
    if (stopped(xvfb)) xvfb.child.kill();
  }
});

test('out of step with a guest that lies, the page stops, says so, and keeps its recording',
     { timeout: 60000 }, async () => {
  const liarDir = path.join(work, 'liar');
  mkdirSync(liarDir);
  const before = consoleErrors.length;
  const page = await pages(chrome, server, consoleErrors)(`?host&seed=${SEED}&mute`, { wait: false });
  let proxy;
  let guest;
  try {
    const code = await page.waitForFunction(() => window.quorv2?.onlineCode, { timeout: 15000 })
      .then((handle) => handle.jsonValue());
    // The guest's hashes from its third second on are not its game's.
    const portFile = path.join(liarDir, 'proxy.port');
    proxy = run(path.join(path.dirname(nativeBinary), 'lying_proxy'),
                [portFile, '127.0.0.1', String(server.port), 'hash']);
    const proxyPort = await waitFor('the lying proxy', () => {
      try {
        return readFileSync(portFile, 'utf8').match(/^(\d+)\n/)?.[1];
      } catch {
        return null;
      }
    }, 10000);
    writeFileSync(path.join(liarDir, 'guest.q2s'), HOST_SCRIPT);
    guest = run(nativeBinary, ['--headless', '--script', 'guest.q2s', '--join',
      `127.0.0.1:${proxyPort}/${code}`, '--record', 'guest.q2r'], { cwd: liarDir });

    await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 30000 });
    const shown = await page.evaluate(() => ({
      ended: window.quorv2.ended,
      error: document.getElementById('ended-error').textContent,
      button: !document.getElementById('download-recording').hidden,
    }));
    assert.equal(shown.ended, 3);
    assert.match(shown.error, /the games went out of step at 3 s/);
    assert.ok(shown.button, 'the recording is offered when the games parted');
    await waitFor('the guest to end', () => !stopped(guest), 20000);
    assert.equal(await guest.exited, 3, guest.err);

    // Both recordings are kept, and each replays alone to the end its game came to.
    await page.waitForFunction(() => window.quorv2.recording?.stored === 'kept', { timeout: 10000 });
    const replay = replayAlone(await downloadFrom(page, '#download-recording', 'last.q2r'),
                               await page.evaluate(() => window.quorv2.recording.lastWait));
    assert.equal(replay.status, 0, `the page's recording does not replay alone:\n${replay.stderr}`);
    assertSamePicture(await canvasImage(page), await pngImage(page, replay.shot),
                      'the replay\'s last screen against the page\'s');
    const guestReplay = replayAlone(readFileSync(path.join(liarDir, 'guest.q2r')));
    assert.equal(guestReplay.status, 0, guestReplay.stderr);
    // The game's message went to the console as an error: expected here, and only here.
    assert.ok(consoleErrors.slice(before).some((e) => /out of step/.test(e)));
    consoleErrors.splice(before);
  } finally {
    if (stopped(guest)) guest.child.kill();
    if (stopped(proxy)) proxy.child.kill();
    await page.close();
  }
});

test('online a hidden tab keeps its clock, and the page says the game stands for both', async () => {
  const page = await pages(chrome, server, consoleErrors)('?host&mute', { wait: false });
  let other;
  try {
    await page.waitForFunction(() => window.quorv2.onlineCode, { timeout: 15000 });
    const warning = () => page.evaluate(() => !document.getElementById('online-hidden').hidden);
    assert.equal(await warning(), false);
    other = await chrome.browser.newPage();
    await other.bringToFront();
    await page.waitForFunction(() => document.hidden, { polling: 20 });
    const hiddenAt = await page.evaluate(() => Module.q2page.nowMs());
    await sleep(1200);
    assert.ok(await page.evaluate(() => Module.q2page.nowMs()) - hiddenAt >= 1000,
              'the clock runs on while hidden');
    assert.equal(await warning(), true, 'the page says what a hidden tab does to the game');
    await page.bringToFront();
    await page.waitForFunction(() => !document.hidden, { polling: 20 });
    assert.equal(await warning(), false);
  } finally {
    await other?.close();
    await page.close();
  }
});

test('a join link to no game, or no code at all, ends the page with what is wrong', { timeout: 30000 }, async () => {
  const openPage = pages(chrome, server, consoleErrors);
  for (const [query, status, said] of [
    ['?join=ZZZZ-ZZZZ', 2, /cannot be played online: there is no game with that code/],
    ['?join=not!a!code', null, /join code is 8 letters/],
  ]) {
    const page = await openPage(query, { wait: false });
    try {
      await page.waitForFunction(() => !document.getElementById('ended').hidden, { timeout: 20000 });
      const shown = await page.evaluate(() => ({
        ended: window.quorv2.ended,
        text: document.getElementById('ended-error').textContent,
      }));
      assert.equal(shown.ended, status, query);
      assert.match(shown.text, said, query);
    } finally {
      await page.close();
    }
  }
});

// A name typed on the page, one character a press: capitals with Shift, and a letter no US key
// has as a French keyboard types it (é on the key of 2), through the browser's own key events.
async function typeName(page, name) {
  const cdp = await page.createCDPSession();
  try {
    for (const c of name) {
      if (c.charCodeAt(0) < 128) {
        await type(page, c);
        continue;
      }
      const key = { key: c, code: 'Digit2', text: c, unmodifiedText: c, windowsVirtualKeyCode: 50 };
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', ...key });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
      await sleep(160);
    }
  } finally {
    await cdp.detach();
  }
}

// The page plays a game for two alone, as in the window's test above, and types NAME at the hall
// of fame.
async function playWithName(page, name) {
  await press(page, 'Enter', 500);
  for (const answer of ['2', '1', '', '', '']) {
    if (answer) await type(page, answer);
    await press(page, 'Enter', 300);
  }
  await sleep(2000);
  await press(page, 'q', 600);
  await press(page, 'y', 1500);
  await press(page, 'n', 1500);
  await typeName(page, name);
  await press(page, 'Enter', 1500);
  await press(page, 'Enter', 1000);
  await press(page, 'Enter', 500);
}

test('a name typed on the page, host or guest, is stored as typed and every recording replays',
     { timeout: 240000 }, async () => {
  const openPage = pages(chrome, server, consoleErrors);
  const before = consoleErrors.length;  // the errors the tests before it expected stay theirs
  const cases = [['host', 'EsDf'], ['host', 'Café'], ['guest', 'Duo'], ['guest', 'Café']];
  for (const [role, name] of cases) {
    const what = `the page as the ${role}, typing ${name}`;
    const dir = mkdtempSync(path.join(work, `typed-${role}-`));
    // The table is in code page 437, where é is 0x82.
    const stored = new RegExp(`"${name.replace('é', '\x82')}",0,`);
    writeFileSync(path.join(dir, 'idle.q2s'), '300 quit\n');
    let native;
    let watcher;
    let page;
    try {
      let code;
      if (role === 'host') {
        page = await openPage(`?seed=${SEED}&mute`);
        await storeTable(page, FIXTURE_TABLE);
        await Promise.all([page.waitForNavigation(), page.click('#play-online')]);
        code = await page.waitForFunction(() => window.quorv2?.onlineCode, { timeout: 15000 })
          .then((handle) => handle.jsonValue());
      } else {
        writeFileSync(path.join(dir, 'SCORE.DAT'), FIXTURE_TABLE);
        native = run(nativeBinary, ['--headless', '--script', 'idle.q2s', '--seed', String(SEED),
          '--host', '--server', `127.0.0.1:${server.port}`, '--record', 'native.q2r'], { cwd: dir });
        code = await waitFor('the join code', () => native.out.match(/join code (\S+)/)?.[1], 10000);
      }
      const watchDir = path.join(dir, 'watch');
      mkdirSync(watchDir);
      watcher = run(nativeBinary, ['--headless', '--script', '../idle.q2s', '--watch',
        `127.0.0.1:${server.port}/${code}`, '--record', 'watch.q2r'], { cwd: watchDir });
      await waitFor('the watcher', () => /to start/.test(watcher.err), 10000);
      if (role === 'host') {
        native = run(nativeBinary, ['--headless', '--script', 'idle.q2s', '--join',
          `127.0.0.1:${server.port}/${code}`, '--record', 'native.q2r'], { cwd: dir });
        await page.waitForFunction(() => window.quorv2.onlineStatus.includes('player 2 is here'),
                                   { timeout: 15000 });
      } else {
        page = await openPage(`?join=${code}`);
        await page.waitForFunction(
          () => window.quorv2?.onlineStatus?.some((s) => s.startsWith('joined')), { timeout: 15000 });
      }
      await playWithName(page, name);
      await page.waitForFunction(() => window.quorv2.ended !== null, { timeout: 20000 });
      assert.equal(await page.evaluate(() => window.quorv2.ended), 0, what);
      await waitFor('the native side to end', () => !stopped(native), 20000);
      assert.equal(await native.exited, 0, `${what}: the native side ended badly:\n${native.err}`);
      assert.doesNotMatch(native.err, /out of step/, what);

      const table = role === 'host'
        ? Buffer.from((await storedRecord(page)).contents)
        : readFileSync(path.join(dir, 'SCORE.DAT'));
      assert.match(table.toString('latin1'), stored, `${what}: the host's table`);
      const recording = readFileSync(path.join(dir, 'native.q2r'));
      const pageRecording = await checkPageRecording(page, recording, table);
      await waitFor('the watcher to end', () => !stopped(watcher), 30000);
      assert.ok(readFileSync(path.join(watchDir, 'watch.q2r')).equals(pageRecording),
                `${what}: the watcher's recording is the players'`);
    } finally {
      if (stopped(native)) native.child.kill();
      if (stopped(watcher)) watcher.child.kill();
      await page?.close();
    }
  }
  assert.deepEqual(consoleErrors.slice(before), [], 'no error appeared in the page\'s console');
});
