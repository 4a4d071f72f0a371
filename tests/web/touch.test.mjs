// The page on phones and tablets (Chromium's touch emulation) and with gamepads (a mocked
// navigator.getGamepads): the controls fit the screen, and they play the game.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startBrowser, startServer } from './harness.mjs';
import {
  FIXTURE_TABLE, HEADLESS_ANSWERS, MAZE_ROWS, answerDialog, assertSamePicture, canvasImage,
  headless, pages, pngImage, press, quiet, shows, sleep, solveMaze, storeTable, storedRecord,
} from './game.mjs';

let server;
let chrome;
const consoleErrors = [];
let openPage;
// Where the pictures of each layout go, to be looked at (Q2_SHOTS, or a folder of the run's).
const shots = process.env.Q2_SHOTS || mkdtempSync(path.join(tmpdir(), 'quorv2-shots-'));
mkdirSync(shots, { recursive: true });

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
  openPage = pages(chrome, server, consoleErrors);
});

after(async () => {
  await chrome?.close();
  server?.stop();
  if (!process.env.Q2_SHOTS) rmSync(shots, { recursive: true, force: true });
});

function touchScreen(width, height) {
  return (page) => page.setViewport({ width, height, isMobile: true, hasTouch: true,
    deviceScaleFactor: 1 });
}

// Each visible control and the picture: where they are on the page.
async function layout(page) {
  return page.evaluate(() => {
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
    };
    const visible = (element) => element.getClientRects().length > 0 &&
      getComputedStyle(element).visibility !== 'hidden';
    return {
      screen: box(document.getElementById('screen')),
      pads: [...document.querySelectorAll('.pad')].filter(visible).map((p) => p.id),
      padBoxes: [...document.querySelectorAll('.pad')].filter(visible).map(box),
      keys: [...document.querySelectorAll('#keys button')].filter(visible)
        .map((b) => ({ label: b.textContent, ...box(b) })),
      footer: [...document.querySelectorAll('#controls > *')].map(box),
      scrolls: document.documentElement.scrollWidth > innerWidth ||
        document.documentElement.scrollHeight > innerHeight,
      view: { width: innerWidth, height: innerHeight },
    };
  });
}

function inside(box, view) {
  return box.left >= -0.5 && box.top >= -0.5 && box.right <= view.width + 0.5 &&
    box.bottom <= view.height + 0.5;
}
function overlap(a, b) {
  return a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 &&
    b.top < a.bottom - 0.5;
}

const SIZES = [
  { name: 'phone upright', width: 360, height: 640, pads: ['pad1'] },
  { name: 'phone turned', width: 640, height: 360, pads: ['pad1'] },
  { name: 'tablet upright', width: 768, height: 1024, pads: ['pad1'] },
  { name: 'tablet turned', width: 1024, height: 768, pads: ['pad1', 'pad2'] },
];

test('on touch screens the pads and keys fit beside the picture, nothing cut off', async () => {
  for (const size of SIZES) {
    const page = await openPage(undefined, { before: touchScreen(size.width, size.height) });
    await sleep(300);
    // The title is a text screen; the round, after the dialog, a picture.
    for (const screen of ['text', 'graphics']) {
      if (screen === 'graphics') {
        await press(page, 'Enter', 500);
        await answerDialog(page);
        await page.waitForFunction(() => document.body.dataset.screen === 'graphics');
        await sleep(1500);
      }
      const what = `${size.name}, ${screen} screen`;
      const got = await layout(page);
      await page.screenshot({ path: path.join(shots, `${size.name.replace(' ', '-')}-${screen}.png`) });
      assert.deepEqual(got.pads, size.pads, `${what}: the D-pads`);
      assert.ok(!got.scrolls, `${what}: the page does not scroll`);
      for (const item of [got.screen, ...got.padBoxes, ...got.keys, ...got.footer]) {
        assert.ok(inside(item, got.view), `${what}: ${JSON.stringify(item)} is on the screen`);
      }
      for (const item of [...got.padBoxes, ...got.keys]) {
        assert.ok(!overlap(item, got.screen), `${what}: ${JSON.stringify(item)} leaves the picture free`);
      }
      assert.ok(got.screen.width >= Math.min(size.width, size.height) * 0.55,
                `${what}: the picture keeps most of the room (${got.screen.width} px)`);
      const labels = got.keys.map((k) => k.label);
      const wanted = screen === 'text' ? ['1', '0', '⌫', '⌨', 'Y', 'N', 'Enter']
                                       : ['P', 'Q', 'Space', 'Y', 'N', 'Enter'];
      for (const label of wanted) assert.ok(labels.includes(label), `${what}: ${label} is there`);
      assert.ok(screen === 'text' || !labels.includes('1'), `${what}: digits only where typed`);
    }
    await page.close();
  }
});

test('shrunk, the picture is scaled smoothly; at its size or larger, sharply', async () => {
  const cases = [
    { width: 400, height: 800, rendering: 'auto' },
    { width: 1024, height: 800, rendering: 'pixelated' },
    { width: 360, height: 640, rendering: 'auto' },
  ];
  for (const c of cases) {
    const page = await openPage(undefined,
      { before: (p) => p.setViewport({ width: c.width, height: c.height }) });
    await press(page, 'Enter', 800);  // the dialog: 640 x 400 text
    const rendering = await page.evaluate(() => getComputedStyle(canvas).imageRendering);
    await page.screenshot({ path: path.join(shots, `scaled-${c.width}x${c.height}.png`) });
    assert.equal(rendering, c.rendering, `${c.width} x ${c.height}`);
    const cut = await page.evaluate(() => [...document.querySelectorAll('#controls > *')]
      .some((e) => e.getBoundingClientRect().right > innerWidth + 0.5 ||
                   e.getBoundingClientRect().left < -0.5));
    assert.ok(!cut, `${c.width} x ${c.height}: the controls line wraps`);
    await page.close();
  }
});

// A tap on a control, by its selector.
async function tap(page, selector, pause = 150) {
  const box = await (await page.$(selector)).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
  await sleep(pause);
}
const key = (code) => `#touch button[data-code="${code}"]`;
const PAD = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };

test('a phone plays a whole game by touch: the dialog, the maze, the name, the credits', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    const native = headless(dir, '0.5 key enter\n' + HEADLESS_ANSWERS + '+6 shot round.png\n+0.1 quit\n');
    const page = await openPage(undefined, { before: touchScreen(360, 640) });
    await storeTable(page, FIXTURE_TABLE);
    await page.reload();
    await page.waitForFunction(() => window.quorv2.presents > 0);
    assert.ok(await page.evaluate(() => document.body.classList.contains('touch')));
    await tap(page, key('Enter'), 600);
    for (const answer of ['Digit1', 'Digit1', 'Digit1', 'Digit0', 'KeyY']) {
      await tap(page, key(answer));
      await tap(page, key('Enter'), 250);
    }
    await shows(page, await pngImage(page, native['round.png']), 'the round', ...MAZE_ROWS);
    await page.screenshot({ path: path.join(shots, 'touch-round.png') });
    const moves = await solveMaze(page);
    assert.ok(moves && moves.length > 0, 'the maze has a way out');
    for (const move of moves) await tap(page, key(PAD[move]), 60);
    await sleep(2500);
    await page.screenshot({ path: path.join(shots, 'touch-results.png') });
    await tap(page, key('Space'), 1000);  // on from the results
    await quiet(page);
    await tap(page, key('KeyN'), 2500);   // no other game: the hall of fame
    await page.waitForFunction(() => document.body.dataset.screen === 'text');
    // The name through the device's keyboard: characters without key events.
    await tap(page, '#keyboard');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'typing');
    const synced = await page.evaluate(() => window.quorv2.savesSynced);
    for (const c of 'Tom') {
      await page.keyboard.sendCharacter(c);
      await sleep(60);
    }
    await page.screenshot({ path: path.join(shots, 'touch-name.png') });
    await tap(page, key('Enter'));
    await page.waitForFunction((n) => window.quorv2.savesSynced > n, {}, synced);
    const stored = Buffer.from((await storedRecord(page)).contents).toString();
    const score = Number(stored.match(/"Tom",(-?\d+)/)?.[1]);
    assert.ok(score > 0, `the name is stored with the maze's score: ${stored}`);
    for (let i = 0; i < 20 && (await page.evaluate(() => window.quorv2.ended)) === null; ++i) {
      await tap(page, key('Enter'), 500);
    }
    assert.equal(await page.evaluate(() => window.quorv2.ended), 0, 'the game ended as it should');
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// --- gamepads --------------------------------------------------------------------------------

// Pads the test holds in its hands: window.pads[i].buttons[b].pressed, .axes.
function mockGamepads() {
  window.pads = [];
  window.plugPad = () => {
    const index = window.pads.length;
    window.pads.push({ index, id: 'test pad', connected: true, mapping: 'standard',
      buttons: Array.from({ length: 17 }, () => ({ pressed: false, value: 0 })),
      axes: [0, 0, 0, 0], timestamp: 0 });
    window.dispatchEvent(new Event('gamepadconnected'));
  };
  navigator.getGamepads = () => window.pads.slice();
}
// Two of the page's animation frames: the pads are read once a frame, and a loaded machine can
// space frames further apart than a short press lasts.
const twoFrames = (page) =>
  page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
async function hold(page, pad, button, ms) {
  await page.evaluate((p, b) => { window.pads[p].buttons[b].pressed = true; }, pad, button);
  await sleep(ms);
  await twoFrames(page);
  await page.evaluate((p, b) => { window.pads[p].buttons[b].pressed = false; }, pad, button);
  await sleep(80);
  await twoFrames(page);
}
async function pressed(page, during) {
  const before = await page.evaluate(() => window.quorv2.pressed.length);
  await during();
  return page.evaluate((n) => window.quorv2.pressed.slice(n), before);
}
const BUTTON = { A: 0, B: 1, X: 2, Y: 3, back: 8, start: 9, up: 12, down: 13, left: 14, right: 15 };

test('gamepads play as in the window: the first steers player 1, the second player 2', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    const moves = ['down', 'right', 'down', 'right', 'up', 'left'];
    const native = headless(dir, '0.5 key enter\n' + HEADLESS_ANSWERS + '+8 shot round.png\n' +
      moves.map((m) => `+0.1 key ${m}\n`).join('') + '+0.5 shot moved.png\n+0.1 quit\n');
    const page = await openPage(undefined, { before: (p) => p.evaluateOnNewDocument(mockGamepads) });
    await page.evaluate(() => { window.plugPad(); window.plugPad(); });
    // A pad's buttons count from the first frame that sees it plugged in: one held down before
    // then is taken as held already, not as a press.
    await twoFrames(page);
    assert.deepEqual(await pressed(page, () => hold(page, 0, BUTTON.A, 100)), ['Enter'],
                     'A is Enter: the title goes');
    await sleep(500);
    await answerDialog(page);
    await shows(page, await pngImage(page, native['round.png']), 'the round', ...MAZE_ROWS);
    for (const move of moves) await hold(page, 0, BUTTON[move], 60);
    await sleep(300);
    assertSamePicture(await canvasImage(page), await pngImage(page, native['moved.png']),
                      'after the D-pad\'s moves', ...MAZE_ROWS);

    // Held, a direction repeats after half a second, 25 times a second; the stick as the D-pad.
    assert.deepEqual(await pressed(page, () => hold(page, 0, BUTTON.up, 300)), ['ArrowUp']);
    const held = await pressed(page, () => hold(page, 0, BUTTON.up, 1000));
    assert.ok(held.length >= 3 && held.length <= 14 && held.every((c) => c === 'ArrowUp'),
              `a second held: ${held.length} presses`);
    const stick = await pressed(page, async () => {
      await page.evaluate(() => { window.pads[0].axes[0] = -0.9; });
      await sleep(200);
      await page.evaluate(() => { window.pads[0].axes[0] = -0.45; });  // still held, inside the margin
      await sleep(200);
      await page.evaluate(() => { window.pads[0].axes[0] = 0; });
      await sleep(100);
    });
    assert.deepEqual(stick, ['ArrowLeft'], 'the stick pushed left once');
    const second = await pressed(page, async () => {
      for (const move of ['up', 'down', 'left', 'right']) await hold(page, 1, BUTTON[move], 60);
    });
    assert.deepEqual(second, ['KeyE', 'KeyD', 'KeyS', 'KeyF'], 'the second pad is player 2');
    // The answering buttons; Back last, since Q asks whether to quit.
    const buttons = await pressed(page, async () => {
      for (const b of ['B', 'X', 'Y', 'start', 'start', 'back']) await hold(page, 0, BUTTON[b], 60);
    });
    assert.deepEqual(buttons, ['KeyN', 'Space', 'KeyY', 'KeyP', 'KeyP', 'KeyQ']);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test('no error appeared in the page\'s console', () => {
  assert.deepEqual(consoleErrors, []);
});
