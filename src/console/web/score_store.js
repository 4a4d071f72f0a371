// The stored hall of fame. The table lives in IndexedDB, in the layout earlier versions of the
// page kept it in, and is copied into the game's folder when the page opens and again before each
// save. A save takes its turn with the other tabs' (Web Locks): it reads the stored table, inserts
// its entry as the native game does, and stores the result before the next tab's turn.
import { online } from './address.js';
import { updateScaling } from './display.js';
import { download } from './download.js';
import { status } from './status.js';

const SAVE_FOLDER = '/quorv2';
const TABLE_FILE = SAVE_FOLDER + '/SCORE.DAT';
const notice = document.getElementById('notice');
const STORE_DATABASE = '/quorv2';
const STORE_VERSION = 21;
const STORE_FILES = 'FILE_DATA';
const LOCK_NAME = 'quorv2-hall-of-fame';
const FILE_MODE = 0o100666;
let database = null;
let badRecord;  // what the store held when it could not be read

function tell(text, offerRepair) {
  document.getElementById('notice-text').textContent = text;
  document.getElementById('notice-actions').hidden = !offerRepair;
  notice.hidden = false;
  updateScaling();
}
function unavailable(why) {
  database = null;
  status.storage = 'unavailable';
  tell('This browser will not keep the hall of fame (' + why + '): the names entered here ' +
       'last only until the page is closed.', false);
}
function damaged(record, why) {
  badRecord = record;
  status.storage = 'damaged';
  tell('The hall of fame stored in this browser cannot be read (' + why + '). It is left as ' +
       'it is, and this game\'s names will not be kept. Download it, or reset it to start a ' +
       'new one.', true);
}

function request(operation) {
  return new Promise((resolve, reject) => {
    operation.onsuccess = () => resolve(operation.result);
    operation.onerror = () => reject(operation.error);
  });
}
function openStore() {
  return new Promise((resolve) => {
    let factory = null;
    try {
      factory = window.indexedDB;
    } catch (error) {
      // a browser that refuses even to say
    }
    if (!factory) {
      resolve('it has no IndexedDB');
      return;
    }
    let opening;
    try {
      opening = factory.open(STORE_DATABASE, STORE_VERSION);
    } catch (error) {
      resolve('its IndexedDB refused to open: ' + error.message);
      return;
    }
    // Whatever comes first settles it: a store that opens after the page gave up on it is
    // closed unused, so that nothing is stored where the page said nothing would be.
    let settled = false;
    const settle = (reason) => {
      if (settled) return;
      settled = true;
      clearTimeout(giveUp);
      resolve(reason);
    };
    const giveUp = setTimeout(() => settle('its IndexedDB did not open'), 5000);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      if (!db.objectStoreNames.contains(STORE_FILES)) {
        db.createObjectStore(STORE_FILES).createIndex('timestamp', 'timestamp', { unique: false });
      }
    };
    opening.onsuccess = () => {
      const db = opening.result;
      if (settled) {
        db.close();
        return;
      }
      database = db;
      database.onversionchange = () => database && database.close();
      settle(null);
    };
    opening.onerror = (event) => {
      event.preventDefault();
      settle('its IndexedDB refused to open: ' +
             (opening.error ? opening.error.message : 'no reason given'));
    };
    opening.onblocked = () => settle('its IndexedDB is held by another page');
  });
}

// The stored table's bytes, null when none is stored; throws a reason for a record of any
// other shape than a file's.
function tableOf(record) {
  if (record === undefined) return null;
  if (record === null || typeof record !== 'object') throw new Error('it is not a file');
  if (typeof record.mode !== 'number' || (record.mode & 0o170000) !== 0o100000) {
    throw new Error('it is not a file');
  }
  if (!(record.timestamp instanceof Date) || !Number.isFinite(record.timestamp.getTime())) {
    throw new Error('its time is not a date');
  }
  const contents = record.contents;
  if (contents instanceof Uint8Array) return { bytes: contents, time: record.timestamp };
  if (ArrayBuffer.isView(contents)) {
    return { bytes: new Uint8Array(contents.buffer, contents.byteOffset, contents.byteLength),
      time: record.timestamp };
  }
  if (contents instanceof ArrayBuffer) {
    return { bytes: new Uint8Array(contents), time: record.timestamp };
  }
  throw new Error('it has no contents');
}

export function localTable() {
  const found = FS.analyzePath(TABLE_FILE);
  return found.exists ? FS.stat(TABLE_FILE) : null;
}
function tableSignature() {
  const stat = localTable();
  return stat ? stat.ino + ':' + stat.size + ':' + stat.mtime.getTime() : 'none';
}
let syncedSignature = 'none';

// The stored table into the game's folder (or out of it, when none is stored).
async function loadTable() {
  if (!database) return;
  const files = database.transaction(STORE_FILES, 'readonly').objectStore(STORE_FILES);
  const record = await request(files.get(TABLE_FILE));
  let table;
  try {
    table = tableOf(record);
  } catch (error) {
    damaged(record, error.message);
    database = null;
    return;
  }
  if (table) {
    FS.writeFile(TABLE_FILE, table.bytes);
    FS.utime(TABLE_FILE, table.time.getTime(), table.time.getTime());
  } else if (localTable()) {
    FS.unlink(TABLE_FILE);
  }
  syncedSignature = tableSignature();
}

// The stored table in the game's folder, before the game starts.
export async function openTable() {
  FS.mkdir(SAVE_FOLDER);
  const reason = await openStore();
  if (reason) unavailable(reason);
  await safely(loadTable);
  if (database) status.storage = 'kept';
}

// The game's table into the store; never the guest's or a watcher's, whose table is the host's.
async function storeTable() {
  if (!database || online === 'guest' || online === 'watcher') return;
  const signature = tableSignature();
  const stat = localTable();
  const files = database.transaction(STORE_FILES, 'readwrite').objectStore(STORE_FILES);
  if (stat) {
    await request(files.put({ timestamp: new Date(stat.mtime.getTime()), mode: FILE_MODE,
      contents: FS.readFile(TABLE_FILE) }, TABLE_FILE));
  } else {
    await request(files.delete(TABLE_FILE));
  }
  syncedSignature = signature;
  status.savesSynced += 1;
}
async function safely(step) {
  try {
    await step();
  } catch (error) {
    if (database) unavailable('its storage failed: ' + (error && error.message));
  }
}

// `work` with the table's turn, shared with the other tabs of this page; 'busy' when another
// tab kept its turn for `timeoutMs`.
function withTurn(work, timeoutMs) {
  if (!navigator.locks) return work().then(() => 'held');
  const abort = new AbortController();
  const timeout = timeoutMs === undefined ? 0 : setTimeout(() => abort.abort(), timeoutMs);
  return navigator.locks.request(LOCK_NAME, { signal: abort.signal }, () => {
    clearTimeout(timeout);
    return work();
  }).then(() => 'held', (error) => (error && error.name === 'AbortError' ? 'busy' : 'failed'));
}

let releaseTurn = null;
export function lockTable(timeoutMs) {
  return new Promise((resolve) => {
    withTurn(async () => {
      await safely(loadTable);
      const released = new Promise((r) => { releaseTurn = r; });
      resolve(0);
      await released;
      await safely(storeTable);
    }, timeoutMs).then((outcome) => {
      if (outcome !== 'held') resolve(outcome === 'busy' ? 1 : 2);
    });
  });
}
export function unlockTable() {
  const release = releaseTurn;
  releaseTurn = null;
  if (release) release();
}

// A change the game made outside a save (or a test's), stored in its turn.
let syncing = Promise.resolve();
export function syncFolder() {
  syncing = syncing.then(() => withTurn(() => safely(storeTable)));
  return syncing;
}
export function folderChanged() {
  return database !== null && tableSignature() !== syncedSignature;
}

// What a record of another shape holds, as text that can be read.
function describe(record) {
  return JSON.stringify(record, (key, value) => {
    if (value instanceof Date) return 'Date ' + String(value.getTime());
    if (ArrayBuffer.isView(value)) return Array.from(new Uint8Array(value.buffer));
    return value;
  }, 1) || String(record);
}
function downloadStored() {
  if (status.storage === 'damaged') {
    const contents = badRecord && typeof badRecord === 'object' ? badRecord.contents : null;
    if (contents instanceof Uint8Array) download(contents, 'SCORE.DAT');
    else download(new TextEncoder().encode(describe(badRecord)), 'SCORE.DAT.txt');
  } else if (localTable()) {
    download(FS.readFile(TABLE_FILE), 'SCORE.DAT');
  }
}
// Asked for by the player: the stored table goes, and the next save starts a new one.
async function resetStored() {
  if (status.storage === 'damaged') {
    const reason = await openStore();
    if (reason) {
      unavailable(reason);
      return false;
    }
    status.storage = 'kept';
    badRecord = undefined;
    notice.hidden = true;
  }
  if (localTable()) FS.unlink(TABLE_FILE);
  await withTurn(() => safely(storeTable));
  return true;
}
document.getElementById('notice-download').addEventListener('click', downloadStored);
document.getElementById('notice-reset').addEventListener('click', () => {
  resetStored().then((done) => {
    if (done) tell('The stored hall of fame was reset; the next name saved starts a new one.', false);
  });
});
document.getElementById('download-table').addEventListener('click', downloadStored);
document.getElementById('reset-table').addEventListener('click', () => {
  resetStored().then(() => {
    document.getElementById('table-actions').hidden = true;
    document.getElementById('ended-error').textContent =
      'The table was reset; the next game starts a new one.';
  });
});
