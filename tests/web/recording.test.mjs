// The page keeps each game's recording as the window keeps last.q2r: downloaded, it replays alone
// in the native headless runner to the page's last screen and table, a reload still offers it,
// and a browser that will not store it gets told so while the download stays.

import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startBrowser, startServer } from './harness.mjs';
import {
  FIXTURE_TABLE, TO_THE_TABLE, assertPageScreen, assertSamePicture, canvasImage, downloadFrom,
  headless, pages, playToTheTable, pngImage, press, quiet, reload, replayAlone, storeTable,
  storedRecord, type,
} from './game.mjs';

let server;
let chrome;
const consoleErrors = [];
let openPage;

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
  openPage = pages(chrome, server, consoleErrors);
});

after(async () => {
  await chrome?.close();
  server?.stop();
});

const shownRecording = (page) => page.evaluate(() => ({
  button: !document.getElementById('download-recording').hidden,
  note: document.getElementById('recording-note').hidden ? null
    : document.getElementById('recording-note').textContent,
  recording: window.quorv2.recording,
}));

// What the table's database holds, to show the recording never went into it.
const tableDatabase = (page) => page.evaluate(() => new Promise((resolve, reject) => {
  const opening = indexedDB.open('/quorv2');
  opening.onerror = () => reject(opening.error);
  opening.onsuccess = () => {
    const db = opening.result;
    const keys = db.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
    keys.onsuccess = () => {
      resolve({ version: db.version, stores: [...db.objectStoreNames], keys: keys.result });
      db.close();
    };
    keys.onerror = () => reject(keys.error);
  }
}));

test('a page game is kept as last.q2r, which replays natively to the page\'s end, also after a reload',
     { timeout: 90000 }, async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  let shots;
  try {
    shots = headless(dir, TO_THE_TABLE + '+0.1 quit\n');
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
  const page = await openPage();
  try {
    assert.equal((await shownRecording(page)).button, false, 'no recording before a game');
    await storeTable(page, FIXTURE_TABLE);
    await reload(page);
    // A game with a save in it: the recording holds the table's reads, its lock and its write.
    await playToTheTable(page, await pngImage(page, shots['round.png']));
    const synced = await page.evaluate(() => window.quorv2.savesSynced);
    await type(page, 'Ann');
    await press(page, 'Enter');
    await page.waitForFunction((n) => window.quorv2.savesSynced > n, {}, synced);
    await quiet(page);
    await press(page, 'Enter');  // the hall of fame
    await quiet(page);
    await press(page, 'Enter');  // the credits
    await page.waitForFunction(() => window.quorv2.ended !== null);
    assert.equal(await page.evaluate(() => window.quorv2.ended), 0);
    await page.waitForFunction(() => window.quorv2.recording?.stored !== 'storing');
    const shown = await shownRecording(page);
    assert.ok(shown.button, 'the download is offered once the game has ended');
    assert.equal(shown.recording.stored, 'kept');
    assert.equal(shown.note, null);

    const recording = await downloadFrom(page, '#download-recording', 'last.q2r');
    assert.equal(recording.length, shown.recording.bytes);
    const replay = replayAlone(recording, shown.recording.lastWait);
    assert.equal(replay.status, 0, `the recording does not replay alone:\n${replay.stderr}`);
    assertPageScreen(await canvasImage(page), await pngImage(page, replay.shot),
                     'the replay\'s last screen against the page\'s', 'credits');
    const stored = await storedRecord(page);
    assert.deepEqual([...replay.table], stored.contents, 'the replay leaves the table the page stored');
    assert.match(replay.table.toString('latin1'), /"Ann",/);

    // A reload offers the same recording, and the table's database is as older pages read it.
    await reload(page);
    await page.waitForFunction(() => !document.getElementById('download-recording').hidden);
    assert.deepEqual(await downloadFrom(page, '#download-recording', 'last.q2r'), recording);
    assert.deepEqual(await tableDatabase(page),
                     { version: 21, stores: ['FILE_DATA'], keys: ['/quorv2/SCORE.DAT'] });
    assert.deepEqual(await storedRecord(page), stored, 'the stored table is untouched');
  } finally {
    await page.close();
  }
});

test('a recording the browser will not store is said so, and still downloads and replays', async () => {
  const refuse = () => {
    IDBFactory.prototype.open = () => {
      throw new DOMException('The user denied permission to access the database.', 'SecurityError');
    };
  };
  const page = await openPage(undefined, { before: (p) => p.evaluateOnNewDocument(refuse) });
  try {
    // Q and Y on the title: the shortest whole game.
    await press(page, 'q');
    await quiet(page);
    await press(page, 'y');
    await page.waitForFunction(() => window.quorv2.ended !== null);
    await page.waitForFunction(() => window.quorv2.recording?.stored === 'failed');
    const shown = await shownRecording(page);
    assert.ok(shown.button);
    assert.match(shown.note, /did not keep the game's recording \(The user denied permission.*\): download it/);
    const replay = replayAlone(await downloadFrom(page, '#download-recording', 'last.q2r'),
                               shown.recording.lastWait);
    assert.equal(replay.status, 0, replay.stderr);
    assertSamePicture(await canvasImage(page), await pngImage(page, replay.shot),
                      'the replay\'s last screen against the page\'s');
  } finally {
    await page.close();
  }
});

test('no error appeared in the page\'s console', () => {
  assert.deepEqual(consoleErrors, []);
});
