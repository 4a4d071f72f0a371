// The browser build in headless Chromium, checked against the native headless runner: the same
// seed and keys must give the same pictures, since both draw the one framebuffer of the core.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startBrowser, startServer } from './harness.mjs';

import {
  ANSWERS, FIXTURE_TABLE, HEADLESS_ANSWERS, MAZE_ROWS, SEED, answerDialog, assertPageScreen,
  assertSamePicture, canvasImage, differingRows, headless, pages, pngImage, press, quiet, reload,
  shows, sleep, storeTable, type,
} from './game.mjs';

let server;
let chrome;
const consoleErrors = [];
let openPage;

before(async () => {
  server = await startServer();
  chrome = await startBrowser();  // throws, and so fails every test, when Chromium cannot start
  openPage = pages(chrome, server, consoleErrors);
});

after(async () => {
  await chrome?.close();
  server?.stop();
});

// --- the tests ---------------------------------------------------------------------------------

test('the title screen is the headless runner\'s picture but for the line on what it is made with',
     async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    const shots = headless(dir, '0.5 shot title.png\n+0.1 quit\n');
    const page = await openPage();
    await sleep(300);
    assertPageScreen(await canvasImage(page), await pngImage(page, shots['title.png']), 'title',
                     'title');
    const shown = await page.evaluate(() => ({
      banner: !document.getElementById('start').hidden,
      text: document.getElementById('start').textContent,
      controls: document.getElementById('controls').textContent,
    }));
    assert.ok(shown.banner, 'the page asks for a gesture before it makes a sound');
    assert.equal(shown.text, 'press a key or click to start');
    assert.match(shown.controls, /arrow keys.*E S D F.*P pause.*Q quit/);

    await page.keyboard.down('Alt');
    await press(page, 'Enter', 300);
    const fullscreen = await page.evaluate(() => document.fullscreenElement?.id);
    await press(page, 'Enter', 300);
    await page.keyboard.up('Alt');
    assert.equal(fullscreen, 'stage', 'Alt+Enter shows the game full screen');
    assert.equal(await page.evaluate(() => document.fullscreenElement), null, 'and back');
    assertPageScreen(await canvasImage(page), await pngImage(page, shots['title.png']),
                     'the title, Alt+Enter not taken by the game', 'title');
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('with Num Lock on the keypad types its digits in the dialog, as in the window', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    const shots = headless(dir, '0.5 key enter\n+0.5 type 1\n+0.5 shot typed.png\n+0.1 quit\n');
    const page = await openPage();
    await press(page, 'Enter', 500);
    // Keypad 1 as a browser with Num Lock on reports it: its key is "1", not "End".
    const client = await page.createCDPSession();
    const key = { code: 'Numpad1', key: '1', windowsVirtualKeyCode: 97, location: 3 };
    await client.send('Input.dispatchKeyEvent', { type: 'keyDown', text: '1', ...key });
    await client.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    await sleep(500);
    // The cursor blinks on either clock: the picture is matched when the two blinks agree.
    await shows(page, await pngImage(page, shots['typed.png']), 'the dialog with a 1 typed',
                0, 400, 5000);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('the dialog takes typed answers, a round starts, the arrows move player 1, the page does not scroll', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    const moves = ['down', 'right', 'down', 'right', 'up', 'left'];
    const keyName = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };
    const shots = headless(dir,
      '0.5 key enter\n' + HEADLESS_ANSWERS + '+8 shot round.png\n' +
      moves.map((m) => `+0.1 key ${m}\n`).join('') + '+0.5 shot moved.png\n+0.1 quit\n');

    const page = await openPage();
    // A page long enough to scroll: the game's keys must not scroll it.
    await page.evaluate(() => {
      document.documentElement.style.height = 'auto';
      document.body.style.height = 'auto';
      const spacer = document.createElement('div');
      spacer.style.height = '3000px';
      document.body.appendChild(spacer);
      window.scrollTo(0, 0);
    });
    // Listens to what the page's audio output is given, block by block.
    await page.evaluate(() => {
      window.heard = { blocks: 0, loud: 0, peak: 0 };
      const Context = window.AudioContext;
      window.AudioContext = function () {
        const context = new Context();
        const create = context.createScriptProcessor.bind(context);
        context.createScriptProcessor = (...args) => {
          const node = create(...args);
          Object.defineProperty(node, 'onaudioprocess', {
            set(handler) {
              node.addEventListener('audioprocess', (event) => {
                handler(event);
                const peak = Math.max(...event.outputBuffer.getChannelData(0).map(Math.abs));
                window.heard.blocks += 1;
                if (peak > 0) window.heard.loud += 1;
                window.heard.peak = Math.max(window.heard.peak, peak);
              });
            },
          });
          return node;
        };
        return context;
      };
    });
    await press(page, 'Enter', 400);
    assert.ok(await page.evaluate(() => document.getElementById('start').hidden),
              'the first key counts as the gesture that starts the sound');
    await answerDialog(page);

    const wantRound = await pngImage(page, shots['round.png']);
    const wantMoved = await pngImage(page, shots['moved.png']);
    assert.notDeepEqual(differingRows(wantRound, wantMoved, ...MAZE_ROWS), [],
                        'the moves chosen for this test move the marker');
    await shows(page, wantRound, 'the maze of the round', ...MAZE_ROWS);
    const heard = await page.evaluate(() => window.heard);
    assert.ok(heard.loud > 0, `the round's tones were played (${JSON.stringify(heard)})`);
    assert.ok(heard.peak <= 0.25, `at the speaker's volume (${heard.peak})`);

    for (const move of moves) await press(page, keyName[move]);
    await shows(page, wantMoved, 'after the moves', ...MAZE_ROWS);
    await press(page, 'Space');
    await press(page, 'PageDown');
    assert.equal(await page.evaluate(() => window.scrollY), 0, 'the page did not scroll');

    // Another tab in front: the game's clock stops, and with it the countdown.
    const statusLine = async () => (await canvasImage(page)).data.subarray(0, 320 * 8 * 4);
    const other = await chrome.browser.newPage();
    await other.bringToFront();
    const hiddenAt = await page.evaluate(() => [document.hidden, Module.q2page.nowMs()]);
    const countdown = await statusLine();
    await sleep(2500);
    const clockMoved = (await page.evaluate(() => Module.q2page.nowMs())) - hiddenAt[1];
    assert.ok(hiddenAt[0], 'the page is hidden behind the other tab');
    assert.ok(clockMoved < 100, `the clock stood still while hidden (it moved ${clockMoved} ms)`);
    assert.ok(countdown.equals(await statusLine()), 'the time left did not change');
    await page.bringToFront();
    await other.close();

    // The browser's own shortcuts are left alone; the game's keys are not.
    const prevented = await page.evaluate(() => {
      const tried = {
        'Ctrl+R': { code: 'KeyR', key: 'r', ctrlKey: true },
        'Ctrl+W': { code: 'KeyW', key: 'w', ctrlKey: true },
        F5: { code: 'F5', key: 'F5' },
        Tab: { code: 'Tab', key: 'Tab' },
        Backspace: { code: 'Backspace', key: 'Backspace' },
      };
      const result = {};
      for (const [name, init] of Object.entries(tried)) {
        const event = new KeyboardEvent('keydown', { ...init, bubbles: true, cancelable: true });
        window.dispatchEvent(event);
        result[name] = event.defaultPrevented;
      }
      return result;
    });
    assert.deepEqual(prevented,
                     { 'Ctrl+R': false, 'Ctrl+W': false, F5: false, Tab: true, Backspace: true });
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});


test('a finished game\'s name is kept in the browser and survives a reload', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    // Quit the only maze, decline another game, enter a name, and on through the credits.
    const game = '0.5 key enter\n' + HEADLESS_ANSWERS +
      '+6 shot round.png\n+0.1 key q\n+0.5 key y\n+2 key n\n';
    writeFileSync(path.join(dir, 'SCORE.DAT'), FIXTURE_TABLE);
    const first = headless(dir,
      game + '+3 type Grace\n+0.3 key enter\n+2 shot saved.png\n+0.5 key enter\n+3 quit\n');
    const savedTable = readFileSync(path.join(dir, 'SCORE.DAT'));
    // The second game's score does not beat the new tenth entry: the table is only shown.
    const second = headless(dir, game + '+3 shot shown.png\n+0.1 quit\n');
    assert.ok(savedTable.includes('"Grace",0'), 'the headless runner stored the name');

    const page = await openPage(`?seed=${SEED}&mute`);
    await storeTable(page, FIXTURE_TABLE);
    await reload(page);

    const round = await pngImage(page, first['round.png']);
    const playToTheTable = async () => {
      await press(page, 'Enter', 400);
      await answerDialog(page);
      await shows(page, round, 'the round', ...MAZE_ROWS);
      await press(page, 'q');
      await quiet(page);
      await press(page, 'y');
      await quiet(page);  // the results, and "Play again? (Y/N)"
      await press(page, 'n', 2500);
    };
    await playToTheTable();
    const syncedBefore = await page.evaluate(() => window.quorv2.savesSynced);
    await type(page, 'Grace');
    await press(page, 'Enter');
    await page.waitForFunction((n) => window.quorv2.savesSynced > n, {}, syncedBefore);
    await sleep(500);
    assertSamePicture(await canvasImage(page), await pngImage(page, first['saved.png']),
                      'the table with the new name');
    const stored = await page.evaluate(() => Array.from(FS.readFile('/quorv2/SCORE.DAT')));
    assert.deepEqual(Buffer.from(stored), savedTable, 'the same file as the native game writes');

    // On through the credits to the end: the page says so and offers another game.
    await press(page, 'Enter', 500);
    for (let i = 0; i < 20 && (await page.evaluate(() => window.quorv2.ended)) === null; ++i) {
      await press(page, 'Enter', 500);
    }
    const end = await page.evaluate(() => ({
      status: window.quorv2.ended,
      shown: !document.getElementById('ended').hidden,
      text: document.getElementById('ended-text').textContent,
      again: document.getElementById('play-again').textContent,
    }));
    assert.deepEqual(end, { status: 0, shown: true, text: 'The game has ended.', again: 'Play again' });

    // Play again reloads the page; the stored table comes back with it.
    await Promise.all([page.waitForNavigation(), page.click('#play-again')]);
    await page.waitForFunction(() => window.quorv2 && window.quorv2.presents > 0);
    assert.equal(await page.evaluate(() => location.search), `?seed=${SEED}&mute`,
                 'another game with the same settings');
    await playToTheTable();
    await sleep(500);
    assertSamePicture(await canvasImage(page), await pngImage(page, second['shown.png']),
                      'the table after a reload');
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a damaged stored table stops the game with its message and can be downloaded or reset',
  async () => {
    const page = await openPage();
    const damaged = '"Only",12,"Two"\r\n';
    await storeTable(page, damaged);
    await reload(page);
    const before = consoleErrors.length;
    const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
    const shots = headless(dir, '0.5 key enter\n' + HEADLESS_ANSWERS + '+6 shot round.png\n+0.1 quit\n');
    rmSync(dir, { recursive: true, force: true });
    await press(page, 'Enter', 400);
    await answerDialog(page);
    await shows(page, await pngImage(page, shots['round.png']), 'the round', ...MAZE_ROWS);
    await press(page, 'q');
    await quiet(page);
    await press(page, 'y');
    await quiet(page);
    await press(page, 'n');
    await quiet(page);
    await press(page, 'Enter', 500);  // the game's "Press any key."
    await page.waitForFunction(() => window.quorv2.ended !== null);
    const end = await page.evaluate(() => ({
      status: window.quorv2.ended,
      text: document.getElementById('ended-text').textContent,
      error: document.getElementById('ended-error').textContent,
      actions: !document.getElementById('table-actions').hidden,
    }));
    assert.equal(end.status, 1);
    // Nothing is left open on the table: the game's error stream is still its own.
    const open = await page.evaluate(() => FS.streams.filter(Boolean)
      .map((stream) => [stream.fd, stream.path]));
    assert.deepEqual(open.filter(([fd, name]) => fd > 2 || /SCORE/.test(name)), [],
                     'no file is left open');
    assert.equal(end.text, 'The game has stopped.');
    assert.match(end.error, /SCORE\.DAT/);
    assert.ok(end.actions, 'download and reset are offered');
    // The game's message went to the console as an error: expected here, and only here.
    assert.ok(consoleErrors.slice(before).some((e) => /SCORE\.DAT/.test(e)));
    consoleErrors.splice(before);

    const client = await page.createCDPSession();
    const downloads = mkdtempSync(path.join(tmpdir(), 'quorv2-download-'));
    try {
      await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#download-table');
      let file = null;
      for (let i = 0; i < 50 && !file; ++i) {
        await sleep(100);
        try {
          file = readFileSync(path.join(downloads, 'SCORE.DAT'), 'latin1');
        } catch {
          // not there yet
        }
      }
      assert.equal(file, damaged, 'the download is the stored table as it is');
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
    await page.click('#reset-table');
    await page.waitForFunction(() => document.getElementById('table-actions').hidden);
    await reload(page);
    assert.equal(await page.evaluate(() => FS.analyzePath('/quorv2/SCORE.DAT').exists), false,
                 'the reset table stays reset after a reload');
    await page.close();
  });

test('the page links to its notices: the game\'s, its glyphs\' and the emscripten runtime\'s', async () => {
  const page = await openPage();
  // Followed as the offline copy's worker answers it, since it answers every visit but the first.
  await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
  const link = await page.$('footer a[href="NOTICES.txt"]');
  assert.ok(link, 'the footer links to NOTICES.txt');
  const box = await link.boundingBox();
  assert.ok(box && box.width > 0 && box.height > 0, 'and the link is shown');
  const [response] = await Promise.all([page.waitForNavigation(), link.click()]);
  assert.equal(response.status(), 200);
  assert.match(response.headers()['content-type'], /^text\/plain/);
  const text = await response.text();
  const wanted = [
    ['the game, under the MIT licence', /Files: \*\nCopyright: [^\n]*The Quorv-2 developers\nLicense: Expat\n/],
    ['the MIT licence\'s text', /Permission is hereby granted, free of charge/],
    ['the Terminus glyphs, under the OFL', /Dimitar Toshkov Zhekov[\s\S]*SIL OPEN FONT LICENSE Version 1\.1/],
    ['the Spleen glyphs, under BSD-2-clause', /Frederic Cambus[\s\S]*Redistribution and use in source and binary forms/],
    ['the emscripten runtime, under MIT or UIUC', /The Emscripten Authors[\s\S]*University of Illinois\/NCSA Open Source License/],
  ];
  for (const [what, pattern] of wanted) assert.match(text, pattern, what);
  await page.close();
});

test('no error appeared in the page\'s console', () => {
  assert.deepEqual(consoleErrors, []);
});
