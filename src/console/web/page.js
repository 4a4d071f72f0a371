// The page around the game: the canvas, keys, sound, the stored hall of fame, pausing while the
// tab is hidden, and what the page says when the game ends. The game itself runs in quorv2.wasm;
// web_frontend.cpp calls the functions of Module.q2page below.
'use strict';

(function () {
  const SAVE_FOLDER = '/quorv2';
  const TABLE_FILE = SAVE_FOLDER + '/SCORE.DAT';
  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d', { alpha: false });
  const stage = document.getElementById('stage');
  const startBanner = document.getElementById('start');

  // The address's settings, as the game's options: ?seed=N, ?mute.
  const args = [];
  const params = new URLSearchParams(location.search);
  if (params.has('seed')) args.push('--seed', params.get('seed'));
  if (params.has('mute')) args.push('--mute');

  // What the page measures and tells (for the tests and the README's figures).
  const status = {
    running: false,
    ended: null,        // the program's exit status once it has ended
    presents: 0,
    firstPresentMs: null,
    lastPresentMs: null,
    savesSynced: 0,
    keyToPresentMs: [], // from a taken key's event to the next picture it produced
    errors: [],         // what the game reported on its error stream
  };
  window.quorv2 = status;

  // --- the clock: the page's monotonic clock, stopped while the tab is hidden -------------------
  const startMs = performance.now();
  let pausedMs = 0;
  let hiddenSince = document.hidden ? startMs : null;
  function nowMs() {
    const t = hiddenSince === null ? performance.now() : hiddenSince;
    return t - startMs - pausedMs;
  }

  // --- waiting: a timer, cut short by a key; no timer at all while hidden -------------------------
  let wakeUp = null;
  let timer = 0;
  function wake() {
    if (!wakeUp) return;
    const resolve = wakeUp;
    wakeUp = null;
    clearTimeout(timer);
    resolve();
  }
  function wait(ms) {
    return new Promise((resolve) => {
      wakeUp = resolve;
      // Timers may fire a little early on the page's clock; a wake before the deadline would only
      // cost a second wait.
      if (hiddenSince === null) timer = setTimeout(wake, Math.max(0, Math.ceil(ms) + 1));
    });
  }

  document.addEventListener('visibilitychange', () => {
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      clearTimeout(timer);
      if (audio) audio.suspend();
    } else {
      if (hiddenSince !== null) pausedMs += performance.now() - hiddenSince;
      hiddenSince = null;
      if (audio && soundWanted) audio.resume();
      wake();
    }
  });

  // --- the picture -------------------------------------------------------------------------------
  let pendingKeyMs = null;
  function present(pointer, width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), 0, 0);
    const t = performance.now();
    status.presents += 1;
    if (status.firstPresentMs === null) status.firstPresentMs = t;
    status.lastPresentMs = t;
    if (pendingKeyMs !== null) {
      if (status.keyToPresentMs.length >= 1000) status.keyToPresentMs.shift();
      status.keyToPresentMs.push(t - pendingKeyMs);
      pendingKeyMs = null;
    }
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (stage.requestFullscreen) {
      stage.requestFullscreen().catch(() => {});
    }
  }
  document.getElementById('fullscreen').addEventListener('click', (event) => {
    event.currentTarget.blur();  // Space and Enter belong to the game, not to this button
    toggleFullscreen();
  });

  // --- sound: the speaker's samples from the game, after the first gesture only ------------------
  let audio = null;
  let audioNode = null;  // held, so that no collector takes the processing node from the graph
  let soundWanted = true;  // the game stops the output while it has nothing to play
  function sound(on) {
    soundWanted = on;
    if (!audio) return;
    if (on && !document.hidden) audio.resume(); else audio.suspend();
  }
  function startAudio() {
    if (audio || !status.running || args.includes('--mute')) return;
    const AudioContextClass = window.AudioContext || window.webkitAudioContext;
    if (!AudioContextClass) return;
    try {
      audio = new AudioContextClass();
      Module._q2webAudioStart(audio.sampleRate);
      const node = audio.createScriptProcessor(1024, 0, 1);
      node.onaudioprocess = (event) => {
        const out = event.outputBuffer.getChannelData(0);
        const pointer = Module._q2webAudioRender(out.length);
        if (pointer) {
          out.set(HEAPF32.subarray(pointer >> 2, (pointer >> 2) + out.length));
        } else {
          out.fill(0);
        }
      };
      node.connect(audio.destination);
      audioNode = node;
      if (document.hidden) audio.suspend(); else audio.resume();
    } catch (error) {
      console.warn('Quorv-2: no sound (' + error + ')');
    }
  }
  function firstGesture() {
    startBanner.hidden = true;
    startAudio();
  }
  window.addEventListener('pointerdown', firstGesture);

  // --- keys ----------------------------------------------------------------------------------------
  function gameTakes(code, key, modifiers) {
    const codeBytes = Module.lengthBytesUTF8(code) + 1;
    const keyBytes = Module.lengthBytesUTF8(key) + 1;
    const text = Module._q2webKeyText(codeBytes + keyBytes);
    Module.stringToUTF8(code, text, codeBytes);
    Module.stringToUTF8(key, text + codeBytes, keyBytes);
    return Module._q2webKey(text, text + codeBytes, modifiers) !== 0;
  }
  window.addEventListener('keydown', (event) => {
    if (!['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(event.key)) firstGesture();
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (!status.running) return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.metaKey ? 8 : 0) | (event.getModifierState('AltGraph') ? 16 : 0);
    if (!gameTakes(event.code, event.key, modifiers)) return;  // Ctrl+R, Ctrl+W, F5 and the like stay the browser's
    event.preventDefault();
    if (pendingKeyMs === null) pendingKeyMs = event.timeStamp;
    wake();
  }, true);

  // --- the stored hall of fame --------------------------------------------------------------------
  function folderSignature(folder) {
    let signature = '';
    for (const name of FS.readdir(folder)) {
      if (name === '.' || name === '..') continue;
      const stat = FS.stat(folder + '/' + name);
      signature += name + ':' + stat.ino + ':' + stat.size + ':' + stat.mtime.getTime() + ';';
    }
    return signature;
  }
  let syncedSignature = '';
  let storageWorks = true;
  let syncing = Promise.resolve();  // one sync at a time: IndexedDB gets them in order
  function syncFolder(folder) {
    syncing = syncing.then(() => new Promise((resolve) => {
      const signature = folderSignature(folder);
      FS.syncfs(false, (error) => {
        if (error) {
          if (storageWorks) console.warn('Quorv-2: the browser does not keep the hall of fame');
          storageWorks = false;
        } else {
          status.savesSynced += 1;
        }
        syncedSignature = signature;
        resolve();
      });
    }));
    return syncing;
  }

  function tableExists() {
    try {
      FS.stat(TABLE_FILE);
      return true;
    } catch (error) {
      return false;
    }
  }
  document.getElementById('download-table').addEventListener('click', () => {
    const data = FS.readFile(TABLE_FILE);
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
    link.download = 'SCORE.DAT';
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
  });
  document.getElementById('reset-table').addEventListener('click', () => {
    if (tableExists()) FS.unlink(TABLE_FILE);
    syncFolder(SAVE_FOLDER).then(() => {
      document.getElementById('table-actions').hidden = true;
      document.getElementById('ended-error').textContent =
        'The table was reset; the next game starts a new one.';
    });
  });
  let againAddress = null;  // after a bad setting in the address, another game goes without it
  document.getElementById('play-again').addEventListener('click', () => {
    if (againAddress) location.assign(againAddress); else location.reload();
  });

  function ended(exitStatus) {
    status.running = false;
    status.ended = exitStatus;
    startBanner.hidden = true;
    if (audio) audio.close();
    audio = null;
    audioNode = null;
    const error = document.getElementById('ended-error');
    if (exitStatus !== 0) {
      document.getElementById('ended-text').textContent = 'The game has stopped.';
      error.textContent = status.errors.length ? status.errors[status.errors.length - 1]
                                               : 'It ended with an error.';
      if (exitStatus === 2) {
        error.textContent = 'The address asks for what the game cannot do: ' + error.textContent;
        againAddress = location.pathname;
      }
      error.hidden = false;
      document.getElementById('table-actions').hidden = !tableExists();
    }
    document.getElementById('screen').classList.add('ended');
    document.getElementById('ended').hidden = false;
    document.getElementById('play-again').focus();
  }

  // --- the module ---------------------------------------------------------------------------------

  window.Module = {
    arguments: args,
    canvas: canvas,
    print: (text) => console.log(text),
    printErr: (text) => {
      if (text.startsWith('warning:')) {
        console.warn(text);  // the runtime's own advice
        return;
      }
      if (text.startsWith('quorv2: ')) status.errors.push(text.slice('quorv2: '.length));
      console.error(text);
    },
    preRun: [() => {
      // The stored files are loaded before the game starts.
      FS.mkdir(SAVE_FOLDER);
      FS.mount(IDBFS, {}, SAVE_FOLDER);
      addRunDependency('quorv2-save-folder');
      FS.syncfs(true, (error) => {
        if (error) {
          storageWorks = false;
          console.warn('Quorv-2: the browser does not keep the hall of fame');
        }
        syncedSignature = folderSignature(SAVE_FOLDER);
        removeRunDependency('quorv2-save-folder');
      });
    }],
    onRuntimeInitialized: () => { status.running = true; },
    q2page: {
      nowMs: nowMs,
      wait: wait,
      present: present,
      folderChanged: (folder) => folderSignature(folder) !== syncedSignature,
      syncFolder: syncFolder,
      ended: ended,
      sound: sound,
    },
  };
})();
