// The last game's recording. Every game ends with its recording, the replay file the window keeps
// as last.q2r: offered for download, and stored in a database of its own, so that the table's
// database and its layout stay as older pages read them. A recording the browser would not store
// is still offered, and the page says it will last only as long as the page.
import { download } from './download.js';
import { status } from './status.js';

const RECORDING_DATABASE = 'quorv2-last-game';
const RECORDING_STORE = 'recordings';
const RECORDING_KEY = 'last.q2r';
const recordingButton = document.getElementById('download-recording');
const recordingNote = document.getElementById('recording-note');
let lastRecording = null;

function openRecordings() {
  return new Promise((resolve, reject) => {
    let factory = null;
    try {
      factory = window.indexedDB;
    } catch (error) {
      // a browser that refuses even to say
    }
    if (!factory) {
      reject(new Error('it has no IndexedDB'));
      return;
    }
    let opening;
    try {
      opening = factory.open(RECORDING_DATABASE, 1);
    } catch (error) {
      reject(error);
      return;
    }
    let settled = false;
    const giveUp = setTimeout(() => {
      settled = true;
      reject(new Error('its IndexedDB did not open'));
    }, 5000);
    opening.onupgradeneeded = () => {
      const db = opening.result;
      if (!db.objectStoreNames.contains(RECORDING_STORE)) db.createObjectStore(RECORDING_STORE);
    };
    opening.onsuccess = () => {
      clearTimeout(giveUp);
      if (settled) {
        opening.result.close();
        return;
      }
      settled = true;
      resolve(opening.result);
    };
    opening.onerror = (event) => {
      event.preventDefault();
      clearTimeout(giveUp);
      if (settled) return;
      settled = true;
      reject(opening.error || new Error('its IndexedDB refused to open'));
    };
  });
}
function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new Error('the browser gave it up'));
  });
}
async function withRecordings(mode, work) {
  const db = await openRecordings();
  try {
    const transaction = db.transaction(RECORDING_STORE, mode);
    const result = work(transaction.objectStore(RECORDING_STORE));
    await finished(transaction);
    return result;
  } finally {
    db.close();
  }
}
function storeRecording(bytes) {
  return withRecordings('readwrite', (recordings) => {
    recordings.put({ timestamp: new Date(), contents: bytes }, RECORDING_KEY);
  });
}
// The recording an earlier visit stored; null when there is none (or it is of another shape).
async function storedRecording() {
  let read;
  await withRecordings('readonly', (recordings) => { read = recordings.get(RECORDING_KEY); });
  const record = read.result;
  return record && record.contents instanceof Uint8Array ? record.contents : null;
}

export function recording(bytes, lastWait) {
  lastRecording = bytes;
  status.recording = { bytes: bytes.length, stored: 'storing', problem: null, lastWait };
  recordingButton.hidden = false;
  recordingNote.hidden = true;
  const kept = status.recording;
  storeRecording(bytes).then(() => {
    kept.stored = 'kept';
  }, (error) => {
    kept.stored = 'failed';
    kept.problem = (error && error.message) || String(error);
    recordingNote.textContent = 'This browser did not keep the game\'s recording (' +
        kept.problem + '): download it before you leave the page.';
    recordingNote.hidden = false;
  });
}
recordingButton.addEventListener('click', (event) => {
  event.currentTarget.blur();
  if (lastRecording) download(lastRecording, 'last.q2r');
});
// A reload still offers the last game; one played since the page opened comes first.
storedRecording().then((bytes) => {
  if (!bytes || lastRecording) return;
  lastRecording = bytes;
  status.recording = { bytes: bytes.length, stored: 'kept', problem: null, lastWait: null };
  recordingButton.hidden = false;
}, () => {
  // Nothing stored, or no storage: the page says so when a game's recording cannot be kept.
});
