// The page around the game: the canvas, keys from the keyboard, the touch controls and gamepads,
// sound, the stored hall of fame, pausing while the tab is hidden, and what the page says when
// the game ends. The game itself runs in quorv2.wasm; web_frontend.cpp calls the functions of
// Module.q2page below.
'use strict';

(function () {
  const SAVE_FOLDER = '/quorv2';
  const TABLE_FILE = SAVE_FOLDER + '/SCORE.DAT';
  const canvas = document.getElementById('canvas');
  const context = canvas.getContext('2d', { alpha: false });
  const stage = document.getElementById('stage');
  const startBanner = document.getElementById('start');
  const notice = document.getElementById('notice');

  // What the page measures and tells (for the tests and the README's figures).
  const status = {
    running: false,
    ended: null,        // the program's exit status once it has ended
    presents: 0,
    firstPresentMs: null,
    lastPresentMs: null,
    savesSynced: 0,
    storage: 'opening', // then 'kept', 'unavailable' or 'damaged'
    pressed: [],        // the codes of the latest keys the game took, from every source
    keyToPresentMs: [], // from a taken key's event to the next picture it produced
    errors: [],         // what the game reported on its error stream
  };
  window.quorv2 = status;

  // --- the address's settings: ?seed=N and ?mute, checked here ---------------------------------
  const params = new URLSearchParams(location.search);
  const args = [];
  let settingProblem = null;
  let problemSetting = null;  // the setting the page refused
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
  // Online: ?host starts a game through the server that served the page, ?join=CODE joins one,
  // ?watch=CODE follows one.
  let online = null;  // 'host', 'guest' or 'watcher'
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
  status.online = online;
  status.onlineCode = null;
  status.onlineStatus = [];  // what the online game said, in order
  status.onlineDelayMs = null;
  if (online) document.body.classList.add('online');
  // The address as it came, less a seed the page refused.
  function addressWithout(name) {
    const kept = location.search.slice(1).split('&')
      .filter((part) => part && decodeURIComponent(part.split('=')[0]) !== name);
    return location.pathname + (kept.length ? '?' + kept.join('&') : '');
  }

  // --- the clock: the page's monotonic clock, stopped while the tab is hidden -------------------
  // Online the other player is still there: the clock and the timers go on while hidden (as fast
  // as the browser lets a hidden tab run), and the page says so.
  const startMs = performance.now();
  let pausedMs = 0;
  let hiddenSince = document.hidden && !online ? startMs : null;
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
    if (online) {
      document.getElementById('online-hidden').hidden = !document.hidden;
      if (audio) {
        if (document.hidden) audio.suspend(); else if (soundWanted) audio.resume();
      }
      if (document.hidden) stopTouchRepeat();
      gamepads.setActive(!document.hidden);
      return;
    }
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = performance.now();
      clearTimeout(timer);
      if (audio) audio.suspend();
      stopTouchRepeat();
    } else {
      if (hiddenSince !== null) pausedMs += performance.now() - hiddenSince;
      hiddenSince = null;
      if (audio && soundWanted) audio.resume();
      wake();
    }
    gamepads.setActive(!document.hidden);
  });

  // --- the picture -------------------------------------------------------------------------------
  let pendingKeyMs = null;
  function present(pointer, width, height, left, top, columns, rows) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
      updateScaling();
    }
    // Text screens ask for the digits and the keyboard, pictures for the arrows.
    const kind = width >= 640 ? 'text' : 'graphics';
    if (document.body.dataset.screen !== kind) document.body.dataset.screen = kind;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), 0, 0, left, top, columns, rows);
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

  // Shrunk, the picture is scaled smoothly, so that no column of a character is dropped; at its
  // own size and above, sharply.
  function updateScaling() {
    const box = canvas.getBoundingClientRect();
    const ratio = window.devicePixelRatio || 1;
    const scale = Math.min(box.width * ratio / canvas.width, box.height * ratio / canvas.height);
    canvas.classList.toggle('shrunk', scale < 0.999);
  }
  if (window.ResizeObserver) new ResizeObserver(updateScaling).observe(canvas);
  window.addEventListener('resize', updateScaling);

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

  // --- keys: the keyboard, the touch controls and the gamepads all press them here ---------------
  function gameTakes(code, key, modifiers) {
    const codeBytes = Module.lengthBytesUTF8(code) + 1;
    const keyBytes = Module.lengthBytesUTF8(key) + 1;
    const text = Module._q2webKeyText(codeBytes + keyBytes);
    Module.stringToUTF8(code, text, codeBytes);
    Module.stringToUTF8(key, text + codeBytes, keyBytes);
    return Module._q2webKey(text, text + codeBytes, modifiers) !== 0;
  }
  function pressKey(code, key, modifiers = 0) {
    if (!status.running || !gameTakes(code, key, modifiers)) return false;
    if (status.pressed.length >= 200) status.pressed.shift();
    status.pressed.push(code);
    wake();
    return true;
  }
  // A character from the device's keyboard, pressed as the key that types it.
  function pressCharacter(c) {
    if (/^[a-z]$/i.test(c)) return pressKey('Key' + c.toUpperCase(), c, c < 'a' ? 1 : 0);
    if (/^[0-9]$/.test(c)) return pressKey('Digit' + c, c);
    if (c === ' ') return pressKey('Space', ' ');
    return pressKey('', c);
  }

  window.addEventListener('keydown', (event) => {
    if (!['Shift', 'Control', 'Alt', 'Meta', 'AltGraph'].includes(event.key)) firstGesture();
    if (event.altKey && (event.code === 'Enter' || event.code === 'NumpadEnter')) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
        (event.metaKey ? 8 : 0) | (event.getModifierState('AltGraph') ? 16 : 0);
    // Ctrl+R, Ctrl+W, F5 and the like stay the browser's.
    if (!pressKey(event.code, event.key, modifiers)) return;
    event.preventDefault();
    if (pendingKeyMs === null) pendingKeyMs = event.timeStamp;
  }, true);

  // --- touch: a D-pad per player and the keys the screen asks for --------------------------------
  const touchArea = document.getElementById('touch');
  function showTouch() {
    if (document.body.classList.contains('touch')) return;
    document.body.classList.add('touch');
    updateScaling();
  }
  if (navigator.maxTouchPoints > 0 || window.matchMedia('(pointer: coarse)').matches) showTouch();
  window.addEventListener('pointerdown', (event) => {
    if (event.pointerType === 'touch') showTouch();
  }, true);

  // A held arrow repeats as a held gamepad direction does: after half a second, 25 times a second.
  const REPEAT_DELAY_MS = 500;
  const REPEAT_INTERVAL_MS = 40;
  let touchRepeat = 0;
  function stopTouchRepeat() {
    clearTimeout(touchRepeat);
    clearInterval(touchRepeat);
    touchRepeat = 0;
  }
  for (const button of touchArea.querySelectorAll('button[data-code]')) {
    const press = () => pressKey(button.dataset.code, button.dataset.key);
    button.addEventListener('pointerdown', (event) => {
      event.preventDefault();  // no focus, no text selection, no emulated mouse
      firstGesture();
      stopTouchRepeat();
      press();
      if ('repeat' in button.dataset) {
        touchRepeat = setTimeout(() => {
          press();
          touchRepeat = setInterval(press, REPEAT_INTERVAL_MS);
        }, REPEAT_DELAY_MS);
      }
      if (button.setPointerCapture) button.setPointerCapture(event.pointerId);
    });
    for (const type of ['pointerup', 'pointercancel', 'lostpointercapture']) {
      button.addEventListener(type, stopTouchRepeat);
    }
  }
  touchArea.addEventListener('contextmenu', (event) => event.preventDefault());

  // The device's keyboard, for the name: what it types goes to the game and not into the field.
  const typing = document.getElementById('typing');
  document.getElementById('keyboard').addEventListener('click', () => typing.focus());
  typing.addEventListener('beforeinput', (event) => {
    if (event.inputType === 'deleteContentBackward') {
      event.preventDefault();
      pressKey('Backspace', 'Backspace');
    } else if (event.inputType === 'insertLineBreak' || event.inputType === 'insertParagraph') {
      event.preventDefault();
      pressKey('Enter', 'Enter');
    }
  });
  typing.addEventListener('input', () => {
    const text = typing.value;
    typing.value = '';
    for (const c of text) pressCharacter(c);
  });

  // --- gamepads: the window's mapping -----------------------------------------------------------
  // The first pad steers player 1 with the arrows, the second player 2 with E S D F; A Enter,
  // B N, X Space, Y Y, Start P, Back Q. The D-pad and the left stick repeat while held.
  const gamepads = (function () {
    const BUTTON_KEYS = [[0, 'Enter', 'Enter'], [1, 'KeyN', 'n'], [2, 'Space', ' '],
      [3, 'KeyY', 'y'], [9, 'KeyP', 'p'], [8, 'KeyQ', 'q']];
    const DPAD = { 12: 1, 13: 2, 14: 3, 15: 4 };  // up, down, left, right
    const DIRECTION_KEYS = [null,
      [['ArrowUp', 'ArrowUp'], ['ArrowDown', 'ArrowDown'], ['ArrowLeft', 'ArrowLeft'],
        ['ArrowRight', 'ArrowRight']],
      [['KeyE', 'e'], ['KeyD', 'd'], ['KeyS', 's'], ['KeyF', 'f']]];
    const STICK_PUSH = 16000;  // of 32767: the stick is pushed...
    const STICK_RELEASE = 12000;  // ...and let go again below this
    const places = [null, null];
    let active = !document.hidden;
    let polling = false;

    function along(x, y, direction) {
      return [0, -y, y, -x, x][direction];
    }
    function stickDirection(x, y, held) {
      const ax = Math.abs(x);
      const ay = Math.abs(y);
      const strongest = ax >= ay ? (x < 0 ? 3 : 4) : (y < 0 ? 1 : 2);
      const strength = Math.max(ax, ay);
      if (held !== 0) {
        const kept = along(x, y, held);
        if (kept >= STICK_RELEASE && (strongest === held || strength < Math.trunc(kept * 5 / 4))) {
          return held;
        }
      }
      return strength >= STICK_PUSH ? strongest : 0;
    }
    function pressDirection(player, direction) {
      const [code, key] = DIRECTION_KEYS[player][direction - 1];
      pressKey(code, key);
    }
    function push(place, player, direction, source, now) {
      pressDirection(player, direction);
      place.repeating = source;
      place.repeatDirection = direction;
      place.repeatAt = now + REPEAT_DELAY_MS;
    }
    function pressedButtons(pad) {
      return pad.buttons.map((b) => (typeof b === 'object' ? b.pressed : b > 0.5));
    }
    // Free places go to connected pads in the order the browser lists them; a pad keeps its
    // player while it stays connected.
    function assign(list) {
      for (let i = 0; i < 2; ++i) {
        const place = places[i];
        if (place && !list.some((pad) => pad && pad.connected && pad.index === place.index)) {
          places[i] = null;
        }
      }
      for (const pad of list) {
        if (!pad || !pad.connected || places.some((p) => p && p.index === pad.index)) continue;
        const free = places.indexOf(null);
        if (free < 0) break;
        places[free] = { index: pad.index, held: pressedButtons(pad), stick: 0, repeating: null,
          repeatDirection: 0, repeatAt: 0 };
      }
    }
    function poll() {
      const list = Array.from(navigator.getGamepads ? navigator.getGamepads() : []);
      assign(list);
      const now = performance.now();
      places.forEach((place, i) => {
        if (!place) return;
        const pad = list.find((p) => p && p.index === place.index);
        const player = i + 1;
        const buttons = pressedButtons(pad);
        const x = Math.round((pad.axes[0] || 0) * 32767);
        const y = Math.round((pad.axes[1] || 0) * 32767);
        if (!active) {
          place.held = buttons;
          place.repeating = null;
          place.stick = 0;
          return;
        }
        buttons.forEach((down, b) => {
          const was = place.held[b] || false;
          if (down === was) return;
          const direction = DPAD[b];
          if (direction) {
            if (down) push(place, player, direction, b, now);
            else if (place.repeating === b) place.repeating = null;
          } else if (down) {
            for (const [button, code, key] of BUTTON_KEYS) if (button === b) pressKey(code, key);
          }
          if (down) firstGesture();
        });
        place.held = buttons;
        const direction = stickDirection(x, y, place.stick);
        if (direction !== place.stick) {
          if (place.repeating === 'stick') place.repeating = null;
          place.stick = direction;
          if (direction !== 0) push(place, player, direction, 'stick', now);
        }
        if (place.repeating !== null && now >= place.repeatAt) {
          pressDirection(player, place.repeatDirection);
          // A late poll gets one repeat, not a burst of them.
          place.repeatAt += REPEAT_INTERVAL_MS;
          if (place.repeatAt <= now) place.repeatAt = now + REPEAT_INTERVAL_MS;
        }
      });
      polling = places.some(Boolean);
      if (polling) requestAnimationFrame(poll);
    }
    function start() {
      if (!polling) {
        polling = true;
        requestAnimationFrame(poll);
      }
    }
    window.addEventListener('gamepadconnected', start);
    window.addEventListener('gamepaddisconnected', start);
    return {
      start,
      setActive(on) {
        active = on;
        if (on) start();
      },
    };
  })();

  // --- the stored hall of fame --------------------------------------------------------------------
  // The table lives in IndexedDB, in the layout earlier versions of the page kept it in, and is
  // copied into the game's folder when the page opens and again before each save. A save takes
  // its turn with the other tabs' (Web Locks): it reads the stored table, inserts its entry as
  // the native game does, and stores the result before the next tab's turn.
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

  function localTable() {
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
  function lockTable(timeoutMs) {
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
  function unlockTable() {
    const release = releaseTurn;
    releaseTurn = null;
    if (release) release();
  }

  // A change the game made outside a save (or a test's), stored in its turn.
  let syncing = Promise.resolve();
  function syncFolder() {
    syncing = syncing.then(() => withTurn(() => safely(storeTable)));
    return syncing;
  }
  function folderChanged() {
    return database !== null && tableSignature() !== syncedSignature;
  }

  function download(bytes, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
    link.download = name;
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 1000);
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

  // --- online ----------------------------------------------------------------------------------
  const onlineBox = document.getElementById('online');
  if (online) {
    onlineBox.hidden = false;
    document.getElementById('online-hidden').hidden = !document.hidden;
    // Each side steers its own player with the arrows; E S D F steer nobody here.
    const hints = document.querySelectorAll('#controls > span');
    hints[0].textContent = online === 'watcher'
      ? 'You are watching: your keys steer nobody'
      : 'You are player ' + (online === 'host' ? 1 : 2) + ': arrow keys, keypad or gamepad';
    hints[1].remove();
    if (online === 'watcher') {
      hints[2].remove();  // nor do they pause or quit the game
      document.getElementById('online-hidden').textContent = 'This tab is hidden: the browser ' +
          'slows it down, and the game it follows catches up when the tab is shown again.';
    }
  }
  document.getElementById('play-online').addEventListener('click', (event) => {
    event.currentTarget.blur();
    // The hosted game keeps this page's seed and sound (the guest gets the seed from the host);
    // a seed the page refused is left out.
    const seedAt = args.indexOf('--seed');
    location.assign(location.pathname + '?host' + (seedAt >= 0 ? '&seed=' + args[seedAt + 1] : '') +
                    (args.includes('--mute') ? '&mute' : ''));
  });
  function onlineCode(code) {
    status.onlineCode = code;
    const link = location.origin + location.pathname + '?join=' + encodeURIComponent(code);
    document.getElementById('online-code').textContent = code;
    const shown = document.getElementById('online-link');
    shown.href = link;
    shown.textContent = link;
    document.getElementById('online-invite').hidden = false;
    const watch = location.origin + location.pathname + '?watch=' + encodeURIComponent(code);
    const watchLink = document.getElementById('online-watch-link');
    watchLink.href = watch;
    watchLink.textContent = watch;
    document.getElementById('online-watch').hidden = false;
  }
  function onlineStatus(text) {
    if (status.onlineStatus.length >= 100) status.onlineStatus.shift();
    status.onlineStatus.push(text);
    document.getElementById('online-status').textContent = text;
    if (text === 'player 2 is here') document.getElementById('online-invite').hidden = true;
  }
  function onlineDelay(ms) {
    status.onlineDelayMs = ms;
    document.getElementById('online-delay').textContent = '(online, delay ' + ms + ' ms)';
  }

  // --- the last game's recording -------------------------------------------------------------------
  // Every game ends with its recording, the replay file the window keeps as last.q2r: offered for
  // download, and stored in a database of its own, so that the table's database and its layout
  // stay as older pages read them. A recording the browser would not store is still offered, and
  // the page says it will last only as long as the page.
  const RECORDING_DATABASE = 'quorv2-last-game';
  const RECORDING_STORE = 'recordings';
  const RECORDING_KEY = 'last.q2r';
  const recordingButton = document.getElementById('download-recording');
  const recordingNote = document.getElementById('recording-note');
  let lastRecording = null;
  // { bytes, stored: 'storing', 'kept' or 'failed', problem, lastWait: the game's clock (s) at its
  // last wait, whose picture the page was left showing }
  status.recording = null;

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

  function recording(bytes, lastWait) {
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

  // --- the end ------------------------------------------------------------------------------------
  // A join code is good for one game: the guest's or watcher's "Play again" is the page alone.
  let againAddress = online === 'guest' || online === 'watcher'
    ? location.pathname : location.pathname + location.search;
  document.getElementById('play-again').addEventListener('click', () => {
    location.assign(againAddress);
  });

  function showPanel(text, error) {
    document.getElementById('ended-text').textContent = text;
    const shown = document.getElementById('ended-error');
    shown.textContent = error || '';
    shown.hidden = !error;
    startBanner.hidden = true;
    document.getElementById('screen').classList.add('ended');
    document.getElementById('ended').hidden = false;
    document.getElementById('play-again').focus();
  }

  function ended(exitStatus) {
    status.running = false;
    status.ended = exitStatus;
    if (audio) audio.close();
    audio = null;
    audioNode = null;
    if (exitStatus === 0) {
      showPanel('The game has ended.');
      return;
    }
    let error = status.errors.length ? status.errors[status.errors.length - 1]
                                     : 'It ended with an error.';
    if (exitStatus === 2 && online) {
      error = 'The game cannot be played online: ' + error;
      againAddress = location.pathname;
    } else if (exitStatus === 2) {
      error = 'The address asks for what the game cannot do: ' + error;
      againAddress = location.pathname;
    }
    showPanel('The game has stopped.', error);
    document.getElementById('table-actions').hidden = !localTable();
  }

  // --- the module ---------------------------------------------------------------------------------

  if ('serviceWorker' in navigator && window.isSecureContext) {
    navigator.serviceWorker.register('sw.js').catch((error) => {
      console.warn('Quorv-2: no offline copy (' + error + ')');
    });
  }

  if (settingProblem) {
    againAddress = addressWithout(problemSetting);
    document.getElementById('play-again').textContent = 'Play without it';
    showPanel('The game cannot start.', settingProblem);
    return;
  }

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
      // The stored table is in the game's folder before the game starts.
      FS.mkdir(SAVE_FOLDER);
      addRunDependency('quorv2-save-folder');
      openStore().then(async (reason) => {
        if (reason) unavailable(reason);
        await safely(loadTable);
        if (database) status.storage = 'kept';
        removeRunDependency('quorv2-save-folder');
      });
    }],
    onRuntimeInitialized: () => {
      status.running = true;
      gamepads.start();
    },
    q2page: {
      nowMs: nowMs,
      wait: wait,
      present: present,
      folderChanged: folderChanged,
      syncFolder: syncFolder,
      lockTable: lockTable,
      unlockTable: unlockTable,
      ended: ended,
      sound: sound,
      onlineCode: onlineCode,
      onlineStatus: onlineStatus,
      onlineDelay: onlineDelay,
      recording: recording,
      keepWaiting: () => true,
    },
  };
  const script = document.createElement('script');
  script.src = 'quorv2.js';
  document.body.appendChild(script);
})();
