// What the browser tests do with the game: the native headless runner's pictures for the same
// seed and keys, the page opened and played as a player would, and the canvas compared.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { nativeBinary } from './harness.mjs';

export const SEED = 7;
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Runs one headless program per script in `dir` (SCORE.DAT stays there from run to run) and
// returns the shots as PNG files' bytes.
export function headless(dir, script) {
  writeFileSync(path.join(dir, 'run.q2s'), script);
  execFileSync(nativeBinary, ['--headless', '--seed', String(SEED), '--script', 'run.q2s'],
               { cwd: dir, stdio: 'inherit' });
  const shots = {};
  for (const match of script.matchAll(/shot (\S+)/g)) {
    shots[match[1]] = readFileSync(path.join(dir, match[1]));
  }
  return shots;
}

// Pages of one browser whose console errors are collected in `errors`.
export function pages(chrome, server, errors) {
  return async function openPage(query = `?seed=${SEED}`, { before, wait = true } = {}) {
    const page = await chrome.browser.newPage();
    page.on('console', (message) => {
      if (message.type() === 'error') errors.push(message.text());
    });
    page.on('pageerror', (error) => errors.push(error.message));
    if (before) await before(page);
    await page.goto(server.url + query);
    if (wait) await started(page);
    return page;
  };
}

export async function started(page) {
  await page.waitForFunction(() => window.quorv2 && window.quorv2.presents > 0);
}

export async function reload(page) {
  await page.reload();
  await started(page);
}

// Puts a file in the page's save folder and has the page store it, as it stores a save.
export async function storeTable(page, table) {
  await page.evaluate(async (text) => {
    const synced = window.quorv2.savesSynced;
    FS.writeFile('/quorv2/SCORE.DAT', text);
    await Module.q2page.syncFolder('/quorv2');
    if (window.quorv2.savesSynced === synced) throw new Error('the table was not stored');
  }, table);
}

// The canvas's pixels, or a PNG decoded by the same browser, as RGBA bytes.
export async function canvasImage(page) {
  const image = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return { width: canvas.width, height: canvas.height, data: btoa(text) };
  });
  return { ...image, data: Buffer.from(image.data, 'base64') };
}

export async function pngImage(page, png) {
  const image = await page.evaluate(async (base64) => {
    const blob = await (await fetch('data:image/png;base64,' + base64)).blob();
    const bitmap = await createImageBitmap(blob, {
      colorSpaceConversion: 'none', premultiplyAlpha: 'none',
    });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d');
    context.drawImage(bitmap, 0, 0);
    const data = context.getImageData(0, 0, bitmap.width, bitmap.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) {
      text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    }
    return { width: bitmap.width, height: bitmap.height, data: btoa(text) };
  }, png.toString('base64'));
  return { ...image, data: Buffer.from(image.data, 'base64') };
}

// The rows of two pictures that differ, within rows [from, to).
export function differingRows(a, b, from = 0, to = Math.min(a.height, b.height)) {
  const rows = [];
  const stride = a.width * 4;
  for (let y = from; y < to; ++y) {
    if (!a.data.subarray(y * stride, (y + 1) * stride)
      .equals(b.data.subarray(y * stride, (y + 1) * stride))) {
      rows.push(y);
    }
  }
  return rows;
}

export function assertSamePicture(got, want, what, from, to) {
  assert.deepEqual([got.width, got.height], [want.width, want.height], `${what}: size`);
  const rows = differingRows(got, want, from, to);
  assert.deepEqual(rows, [], `${what}: these rows differ from the headless runner's`);
}

// The rows where the title and the closing credits name what the window and its sound are made
// with (the title's fifth text row, the credits' twelfth and fourteenth): the page names its own
// makings there, and the rest of such a screen is the window's, pixel for pixel.
const MADE_WITH_ROWS = { title: [[64, 80]], credits: [[176, 192], [208, 224]] };
export function assertPageScreen(got, want, what, screen) {
  let from = 0;
  for (const [top, bottom] of MADE_WITH_ROWS[screen]) {
    assertSamePicture(got, want, what, from, top);
    assert.notDeepEqual(differingRows(got, want, top, bottom), [],
                        `${what}: the page's own line on what it is made with, rows ${top}-${bottom}`);
    from = bottom;
  }
  assertSamePicture(got, want, what, from, want.height);
}

// Waits until the canvas shows `want` in rows [from, to) (a maze is carved while one watches),
// and fails with the rows that still differ when it does not within `timeoutMs`.
export async function shows(page, want, what, from, to, timeoutMs = 20000) {
  const start = Date.now();
  let got = await canvasImage(page);
  while (Date.now() - start < timeoutMs) {
    if (got.width === want.width && differingRows(got, want, from, to).length === 0) return got;
    await sleep(100);
    got = await canvasImage(page);
  }
  assertSamePicture(got, want, what, from, to);
  return got;
}

// Waits until the game has presented nothing new for `ms` (a screen drawn, waiting for a key).
export async function quiet(page, ms = 500) {
  await page.waitForFunction((q) => performance.now() - window.quorv2.lastPresentMs > q,
                             { polling: 50, timeout: 30000 }, ms);
}

export async function press(page, key, pause = 120) {
  await page.keyboard.press(key);
  await sleep(pause);
}

// Capitals with Shift held, as a person types them.
export async function type(page, text) {
  for (const c of text) {
    const capital = c >= 'A' && c <= 'Z';
    if (capital) await page.keyboard.down('Shift');
    await page.keyboard.press(c);
    if (capital) await page.keyboard.up('Shift');
    await sleep(40);
  }
  await sleep(120);
}

// The settings dialog's five answers, typed as a player would.
export const ANSWERS = ['1', '1', '1', '0', 'y'];
export const HEADLESS_ANSWERS = ANSWERS.map((a) => `+0.3 type ${a}\n+0.1 key enter\n`).join('');

export async function answerDialog(page) {
  for (const answer of ANSWERS) {
    await type(page, answer);
    await press(page, 'Enter', 250);
  }
}

// Status rows of the play screen (time left at the top, the players at the bottom) change with
// the clock; the maze between them must match.
export const MAZE_ROWS = [8, 192];

// A stored table whose tenth score is below 0, so that a game quit at once still enters a name.
export const FIXTURE_TABLE = '"Best",900,"Second",500' + ',"Zero",0'.repeat(7) + ',"Last",-5\r\n';

// The moves that take player 1 out of the maze on the canvas, read off its pixels.
export async function solveMaze(page) {
  return page.evaluate(() => {
    const c = document.getElementById('canvas');
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const px = (x, y) => {
      const i = (y * c.width + x) * 4;
      return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2];
    };
    // The most common colour is the floor, the next the walls.
    const counts = new Map();
    for (let y = 8; y < 192; ++y) {
      for (let x = 0; x < 320; ++x) counts.set(px(x, y), (counts.get(px(x, y)) || 0) + 1);
    }
    const sorted = [...counts.entries()].sort((a, b) => b[1] - a[1]);
    const back = sorted[0][0];
    const wall = sorted[1][0];
    let minX = 999; let maxX = -1; let minY = 999; let maxY = -1;
    for (let y = 8; y < 192; ++y) {
      for (let x = 0; x < 320; ++x) {
        if (px(x, y) !== wall) continue;
        minX = Math.min(minX, x); maxX = Math.max(maxX, x);
        minY = Math.min(minY, y); maxY = Math.max(maxY, y);
      }
    }
    const ox = minX - 8; const oy = minY - 8;
    const w = Math.round((maxX - minX) / 8); const h = Math.round((maxY - minY) / 8);
    const isWall = (x, y) => px(x, y) === wall;
    const open = (x, y, dir) => {
      const X = 8 * x + ox; const Y = 8 * y + oy;
      if (dir === 'up') return !isWall(X + 4, Y);
      if (dir === 'down') return !isWall(X + 4, Y + 8);
      if (dir === 'left') return !isWall(X, Y + 4);
      return !isWall(X + 8, Y + 4);
    };
    let start = null;
    for (let y = 1; y <= h && !start; ++y) {
      for (let x = 1; x <= w && !start; ++x) {
        const col = px(8 * x + ox + 4, 8 * y + oy + 4);
        if (col !== back && col !== wall) start = [x, y];
      }
    }
    const step = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };
    const outward = (x, y) => [y === 1 && 'up', y === h && 'down', x === 1 && 'left',
      x === w && 'right'].filter(Boolean);
    const key = (x, y) => x + ',' + y;
    const prev = new Map([[key(start[0], start[1]), null]]);
    const queue = [[start[0], start[1]]];
    let goal = null;
    while (queue.length && !goal) {
      const [x, y] = queue.shift();
      if (!(x === start[0] && y === start[1])) {
        for (const dir of outward(x, y)) if (open(x, y, dir)) goal = [x, y, dir];
      }
      if (goal) break;
      for (const [dir, [dx, dy]] of Object.entries(step)) {
        const nx = x + dx; const ny = y + dy;
        if (nx < 1 || ny < 1 || nx > w || ny > h || !open(x, y, dir) || prev.has(key(nx, ny))) {
          continue;
        }
        prev.set(key(nx, ny), [x, y, dir]);
        queue.push([nx, ny]);
      }
    }
    if (!goal) return null;
    const moves = [goal[2]];
    for (let at = prev.get(key(goal[0], goal[1])); at; at = prev.get(key(at[0], at[1]))) {
      moves.unshift(at[2]);
    }
    return moves;
  });
}

// From the title through a round quit at once to the hall of fame, as the headless script
// TO_THE_TABLE does: with FIXTURE_TABLE stored, the game then asks for a name.
export const TO_THE_TABLE = '0.5 key enter\n' + HEADLESS_ANSWERS +
  '+6 shot round.png\n+0.1 key q\n+0.5 key y\n+2 key n\n';
export async function playToTheTable(page, round) {
  await press(page, 'Enter', 400);
  await answerDialog(page);
  await shows(page, round, 'the round', ...MAZE_ROWS);
  await press(page, 'q');
  await quiet(page);
  await press(page, 'y');
  await quiet(page);  // the results, and "Play again? (Y/N)"
  await press(page, 'n', 2500);
}

// The stored table's record, as the page's store holds it (undefined: none).
export async function storedRecord(page) {
  return page.evaluate(() => new Promise((resolve, reject) => {
    const opening = indexedDB.open('/quorv2');
    opening.onerror = () => reject(opening.error);
    opening.onsuccess = () => {
      const db = opening.result;
      const get = db.transaction('FILE_DATA').objectStore('FILE_DATA').get('/quorv2/SCORE.DAT');
      get.onsuccess = () => {
        db.close();
        const r = get.result;
        const bytes = r && typeof r === 'object' && (ArrayBuffer.isView(r.contents) ||
          r.contents instanceof ArrayBuffer) ? new Uint8Array(r.contents.buffer || r.contents) : null;
        resolve(bytes ? { ...r, contents: Array.from(bytes), timestamp: String(r.timestamp) } : r);
      };
      get.onerror = () => reject(get.error);
    };
  }));
}

// The file a button of the page downloads, as the browser saved it (a fresh folder each time, so
// that no earlier download of the same name is taken for it).
export async function downloadFrom(page, selector, name, timeoutMs = 10000) {
  const folder = mkdtempSync(path.join(tmpdir(), 'quorv2-download-'));
  const client = await page.createCDPSession();
  try {
    await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: folder });
    await page.click(selector);
    const start = Date.now();
    while (Date.now() - start < timeoutMs) {
      // Chromium writes beside the name and renames the file when it is whole, but may make the
      // name itself, empty, first: the download is there once nothing is written beside it.
      const file = path.join(folder, name);
      if (existsSync(file) && statSync(file).size > 0 &&
          !readdirSync(folder).some((entry) => entry.endsWith('.crdownload'))) {
        return readFileSync(file);
      }
      await sleep(50);
    }
    throw new Error(`${selector} downloaded no ${name} within ${timeoutMs} ms`);
  } finally {
    await client.detach();
    rmSync(folder, { recursive: true, force: true });
  }
}

// A recording replayed alone by the native headless runner in an empty folder: its exit status,
// what it said, its screen as a PNG and the table it left. The screen is the one at the game's
// last wait at `lastWait` seconds, which the page was left showing (the program's closing steps
// are never presented); without it, the one the game ended on.
export function replayAlone(recording, lastWait = null) {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-replay-'));
  try {
    writeFileSync(path.join(dir, 'last.q2r'), recording);
    // A shot is taken at the first wait at or after its time; one after the recorded end sees
    // the screen the game ended on.
    const at = lastWait === null ? '999999' : (Math.floor(lastWait * 1000) / 1000).toFixed(3);
    writeFileSync(path.join(dir, 'end.q2s'), `${at} shot end.png\n`);
    const run = spawnSync(nativeBinary, ['--headless', '--replay', 'last.q2r', '--script', 'end.q2s'],
                          { cwd: dir, encoding: 'latin1', timeout: 60000 });
    const file = (name) => (existsSync(path.join(dir, name)) ? readFileSync(path.join(dir, name)) : null);
    return { status: run.status, stderr: run.stderr, shot: file('end.png'), table: file('SCORE.DAT') };
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

// The program's version and the seed (null: none) a recording's header names, read as the replay
// file lays them out.
export function recordingHeader(bytes) {
  let at = 0;
  const varint = () => {
    let value = 0;
    for (let shift = 0; ; shift += 7) {
      const b = bytes[at++];
      value += (b & 0x7f) * 2 ** shift;
      if (!(b & 0x80)) return value;
    }
  };
  assert.equal(bytes.subarray(0, 4).toString('latin1'), 'Q2RP', 'a recording');
  at = 4;
  varint();  // the format
  const versionBytes = varint();
  const version = bytes.subarray(at, at + versionBytes).toString('latin1');
  at += versionBytes + 1;  // then the display
  return { version, seed: bytes[at++] === 1 ? varint() : null };
}
