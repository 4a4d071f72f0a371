// The hall of fame the browser keeps: tabs that save one after the other keep both names, a
// browser without storage says so and still plays, and a stored record of another shape is
// reported and left as it is.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { startBrowser, startServer } from './harness.mjs';
import {
  FIXTURE_TABLE, TO_THE_TABLE, canvasImage, differingRows, headless, pages, playToTheTable,
  pngImage, press, reload, sleep, storeTable, storedRecord, type,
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

async function enterName(page, name) {
  const synced = await page.evaluate(() => window.quorv2.savesSynced);
  await type(page, name);
  await press(page, 'Enter');
  return synced;
}

// Room for two more names of a game quit at once.
const TWO_PLACES = '"Best",900,"Second",500' + ',"Zero",0'.repeat(6) + ',"Low",-5,"Last",-5\r\n';

test('two tabs that save one after the other keep both names, as two native games do', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    writeFileSync(path.join(dir, 'SCORE.DAT'), TWO_PLACES);
    const shots = headless(dir, TO_THE_TABLE + '+3 type AAA\n+0.3 key enter\n+2 quit\n');
    headless(dir, TO_THE_TABLE + '+3 type BBB\n+0.3 key enter\n+2 quit\n');
    const nativeTable = readFileSync(path.join(dir, 'SCORE.DAT'));

    const first = await openPage();
    await storeTable(first, TWO_PLACES);
    await reload(first);
    const second = await openPage();  // both tabs have read the fixture
    const round = await pngImage(first, shots['round.png']);

    await first.bringToFront();
    await playToTheTable(first, round);
    const firstSynced = await enterName(first, 'AAA');
    await first.waitForFunction((n) => window.quorv2.savesSynced > n, {}, firstSynced);

    await second.bringToFront();
    await playToTheTable(second, round);
    // While another holds the table's turn, this tab's save waits for it.
    await first.evaluate(() => {
      window.held = new Promise((started) => {
        navigator.locks.request('quorv2-hall-of-fame',
          () => new Promise((release) => { window.releaseTurn = release; started(); }));
      });
      return window.held;
    });
    const secondSynced = await enterName(second, 'BBB');
    await sleep(800);
    assert.equal(await second.evaluate(() => window.quorv2.savesSynced), secondSynced,
                 'the save waits for the other tab\'s turn');
    await first.evaluate(() => window.releaseTurn());
    await second.waitForFunction((n) => window.quorv2.savesSynced > n, {}, secondSynced);

    const stored = Buffer.from((await storedRecord(second)).contents);
    assert.ok(stored.includes('"AAA"') && stored.includes('"BBB"'), stored.toString());
    assert.deepEqual(stored, nativeTable, 'the same table as two native games leave');
    await first.close();
    await second.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Ways a browser keeps its storage from the page.
const NO_STORAGE = {
  'no IndexedDB at all': () => {
    Object.defineProperty(window, 'indexedDB', { value: undefined, configurable: true });
  },
  'IndexedDB that throws': () => {
    IDBFactory.prototype.open = () => {
      throw new DOMException('The user denied permission to access the database.', 'SecurityError');
    };
  },
  'IndexedDB that fails to open': () => {
    IDBFactory.prototype.open = function () {
      const request = { error: new DOMException('The operation failed.', 'UnknownError') };
      setTimeout(() => request.onerror && request.onerror({ preventDefault() {} }), 0);
      return request;
    };
  },
};

test('without storage the game still plays from memory, and the page says so at once', async () => {
  for (const [what, block] of Object.entries(NO_STORAGE)) {
    const page = await openPage(undefined, { before: (p) => p.evaluateOnNewDocument(block) });
    const shown = await page.evaluate(() => ({
      storage: window.quorv2.storage,
      notice: !document.getElementById('notice').hidden,
      text: document.getElementById('notice-text').textContent,
    }));
    assert.equal(shown.storage, 'unavailable', what);
    assert.ok(shown.notice, `${what}: the notice is shown`);
    assert.match(shown.text, /will not keep the hall of fame/, what);
    // The game answers keys: Enter on the title opens the dialog.
    const title = await canvasImage(page);
    await press(page, 'Enter', 600);
    const after = await canvasImage(page);
    assert.ok(after.width !== title.width || differingRows(after, title).length > 0,
              `${what}: a key starts the game`);
    await page.close();
  }
  // One of them to the hall of fame: the name is shown and kept for as long as the page is.
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  try {
    writeFileSync(path.join(dir, 'SCORE.DAT'), FIXTURE_TABLE);
    const shots = headless(dir, TO_THE_TABLE + '+3 type Grace\n+0.3 key enter\n+2 shot saved.png\n+1 quit\n');
    const page = await openPage(undefined,
      { before: (p) => p.evaluateOnNewDocument(NO_STORAGE['IndexedDB that throws']) });
    await page.evaluate((text) => FS.writeFile('/quorv2/SCORE.DAT', text), FIXTURE_TABLE);
    await playToTheTable(page, await pngImage(page, shots['round.png']));
    await type(page, 'Grace');
    await press(page, 'Enter', 1500);
    const saved = await pngImage(page, shots['saved.png']);
    assert.deepEqual(differingRows(await canvasImage(page), saved), [], 'the table with the name');
    const kept = await page.evaluate(() => new TextDecoder().decode(FS.readFile('/quorv2/SCORE.DAT')));
    assert.match(kept, /"Grace",0/);
    await page.close();
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

// Records of other shapes than a file's, as another program or an old page may leave them.
const ODD_RECORDS = {
  'a time that is not a date':
    '({ timestamp: "yesterday", mode: 33206, contents: new TextEncoder().encode(\'"A",1\\r\\n\') })',
  'a number': '42',
  'text for contents': '({ timestamp: new Date(), mode: 33206, contents: "\\"A\\",1" })',
  'a folder': '({ timestamp: new Date(), mode: 16895 })',
  'null': 'null',
};

async function putRecord(page, expression) {
  await page.evaluate((source) => new Promise((resolve, reject) => {
    const opening = indexedDB.open('/quorv2');
    opening.onsuccess = () => {
      const db = opening.result;
      const put = db.transaction('FILE_DATA', 'readwrite').objectStore('FILE_DATA')
        .put(new Function('return ' + source)(), '/quorv2/SCORE.DAT');
      put.onsuccess = () => { db.close(); resolve(); };
      put.onerror = () => reject(put.error);
    };
    opening.onerror = () => reject(opening.error);
  }), expression);
}

test('a stored record of another shape is reported, left as it is, and reset only when asked',
  async () => {
    const page = await openPage();
    for (const [what, expression] of Object.entries(ODD_RECORDS)) {
      await putRecord(page, expression);
      const stored = await storedRecord(page);
      await reload(page);
      const shown = await page.evaluate(() => ({
        storage: window.quorv2.storage,
        text: document.getElementById('notice-text').textContent,
        actions: !document.getElementById('notice-actions').hidden,
      }));
      assert.equal(shown.storage, 'damaged', what);
      assert.match(shown.text, /cannot be read/, what);
      assert.ok(shown.actions, `${what}: download and reset are offered`);
      // The game plays on, and what it writes is not stored over the record.
      const title = await canvasImage(page);
      await press(page, 'Enter', 600);
      assert.ok(differingRows(await canvasImage(page), title).length > 0, `${what}: keys work`);
      await page.evaluate(async (text) => {
        FS.writeFile('/quorv2/SCORE.DAT', text);
        await Module.q2page.syncFolder('/quorv2');
      }, FIXTURE_TABLE);
      assert.deepEqual(await storedRecord(page), stored, `${what}: the record is left as it was`);
    }

    // The last one downloaded as it is, then reset: the next save is stored again.
    await putRecord(page, ODD_RECORDS['a time that is not a date']);
    await reload(page);
    const client = await page.createCDPSession();
    const downloads = mkdtempSync(path.join(tmpdir(), 'quorv2-download-'));
    try {
      await client.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await page.click('#notice-download');
      let file = null;
      for (let i = 0; i < 50 && file === null; ++i) {
        await sleep(100);
        try {
          file = readFileSync(path.join(downloads, 'SCORE.DAT'), 'latin1');
        } catch {
          // not there yet
        }
      }
      assert.equal(file, '"A",1\r\n', 'the download is what the record holds');
    } finally {
      rmSync(downloads, { recursive: true, force: true });
    }
    await page.click('#notice-reset');
    await page.waitForFunction(() => window.quorv2.storage === 'kept');
    assert.equal(await storedRecord(page), undefined, 'the reset removed the record');
    await storeTable(page, FIXTURE_TABLE);
    assert.deepEqual(Buffer.from((await storedRecord(page)).contents), Buffer.from(FIXTURE_TABLE));
    await reload(page);
    assert.equal(await page.evaluate(() => window.quorv2.storage), 'kept');
    await page.close();
  });

test('no error appeared in the page\'s console', () => {
  assert.deepEqual(consoleErrors, []);
});
