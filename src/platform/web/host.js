// The web console's side in the page's JavaScript, built into zelto.js ahead of the generated
// code (--pre-js): the blank's wait on animation frames, the canvas, WebAudio, the files set up
// before the game starts (the settings, the input files, the memory stick on the browser's
// storage) and what the page is told. The page (page.js) sets Module.zeltoConfig and
// Module.zeltoPage before it loads this.
//
// Module.zeltoConfig: {
//   env: {NAME: value},        the game's settings (ZELTO_*), as the environment of a program
//   files: [{path, bytes}],    written into the file system before the game starts
//   level: {bytes, meta} | {missing: true} | null,   the shared level for slot 1, and its
//                              metadata's bytes when the page was given them
//   saveData: true | false,    ms0:/ kept on the browser's storage (IndexedDB), if this tab
//                              can take the save; false: no ms0:/, nothing saved
// }
// Module.zeltoPage: {message(text, isError), ended(status), blank(frame), held(frame),
// levelChecked(refusal), beforeMain()}, each optional; levelChecked gets null for a shared level
// served as level 1, or why the game would refuse its file; beforeMain is called once the save
// and the disc are in place, just before the game starts, and returns false to keep it from
// starting.
Module.zeltoHost = (function () {
  'use strict';
  const config = Module.zeltoConfig || {env: {}, files: [], level: null, saveData: false};
  const page = Module.zeltoPage || {};
  const SCREEN_WIDTH = 480;
  const SCREEN_HEIGHT = 272;
  const DISC = '/disc';
  const LEVEL_SLOT_1 = DISC + '/resources/levels/Level1.level';
  const LEVEL_SLOT_1_CONSOLE = 'umd0:/resources/levels/Level1.level';
  const META_SLOT_1 = DISC + '/resources/levels/Level1.meta';
  const META_SLOT_1_CONSOLE = 'umd0:/resources/levels/Level1.meta';
  const STICK = '/ms0';
  // The headless clock gives the page back at least this often (ms), so that it keeps answering.
  const YIELD_EVERY_MS = 8;

  let headless = false;
  let stepping = false;
  let allowance = 0; // blanks the game may still go through before it is held (ZELTO_STEP)
  let stepWaiters = []; // the game held: resolves its wait when steps come
  let heldWaiters = []; // the page's step() calls, resolved once the game is held again
  let lastYield = 0;
  let frameIntervalMs = 1000 / 60;
  let lastAnimationFrame = 0;
  let frameStart = 0;
  let frameTimes = null; // ZELTO_FRAME_TIMES=1: ms of every frame's own work
  let gameStarted = false; // the platform has started: the settings are read
  let gameEnded = null;

  // ------------------------------------------------------------ the canvas
  let canvas = null;
  let context2d = null;
  let image = null;
  let pending = 0; // the picture waiting to be drawn (its address); 0: none

  function drawPending() {
    if (pending === 0 || context2d === null) {
      return;
    }
    image.data.set(HEAPU8.subarray(pending, pending + SCREEN_WIDTH * SCREEN_HEIGHT * 4));
    context2d.putImageData(image, 0, 0);
    pending = 0;
  }

  function present(pixels) {
    pending = pixels;
    // At 60 Hz the picture goes up in the animation frame that ended the wait; the headless clock
    // draws only when it gives the page back.
    if (!headless) {
      drawPending();
    }
  }

  // ------------------------------------------------------------ the blank
  function animationFrameOrHidden() {
    return new Promise((resolve) => {
      let id = 0;
      const onVisibility = () => {
        if (document.hidden) {
          cancelAnimationFrame(id);
          document.removeEventListener('visibilitychange', onVisibility);
          resolve(-1);
        }
      };
      document.addEventListener('visibilitychange', onVisibility);
      id = requestAnimationFrame((time) => {
        document.removeEventListener('visibilitychange', onVisibility);
        resolve(time);
      });
    });
  }

  function visibleAgain() {
    return new Promise((resolve) => {
      const onVisibility = () => {
        if (!document.hidden) {
          document.removeEventListener('visibilitychange', onVisibility);
          resolve();
        }
      };
      document.addEventListener('visibilitychange', onVisibility);
    });
  }

  // Resolves on the animation frame of the blank due at deadline (performance.now() ms): the
  // first whose next one would come later than the deadline's own. A blank due already gives
  // the page back once, if it has not had it for a while. 1 when the page was hidden meanwhile:
  // the schedule then starts again.
  async function waitUntil(deadline) {
    drawPending();
    let hidden = false;
    for (;;) {
      if (document.hidden) {
        hidden = true;
        await visibleAgain();
        continue;
      }
      if (performance.now() >= deadline - 1) {
        if (performance.now() - lastYield >= YIELD_EVERY_MS) {
          await nextTask();
          lastYield = performance.now();
          continue;
        }
        break;
      }
      const time = await animationFrameOrHidden();
      lastYield = performance.now();
      if (time < 0) {
        continue;
      }
      if (lastAnimationFrame > 0) {
        const interval = time - lastAnimationFrame;
        if (interval > 0 && interval < 100) {
          frameIntervalMs += (interval - frameIntervalMs) / 8;
        }
      }
      lastAnimationFrame = time;
      if (performance.now() >= deadline - Math.min(frameIntervalMs / 2, 8)) {
        break;
      }
    }
    return hidden ? 1 : 0;
  }

  const channel = new MessageChannel();
  let channelWaiters = [];
  channel.port1.onmessage = () => {
    const waiters = channelWaiters;
    channelWaiters = [];
    waiters.forEach((resolve) => resolve());
  };
  function nextTask() {
    return new Promise((resolve) => {
      channelWaiters.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  // Held at its blanks (ZELTO_STEP), the game counts each blank off its allowance.
  function wantsYield() {
    return stepping || performance.now() - lastYield >= YIELD_EVERY_MS;
  }

  async function yieldToPage() {
    drawPending();
    if (stepping) {
      while (stepping && allowance === 0) {
        const waiters = heldWaiters;
        heldWaiters = [];
        const frame = Module._web_frame_number();
        waiters.forEach((resolve) => resolve(frame));
        if (page.held) {
          page.held(frame);
        }
        await new Promise((resolve) => stepWaiters.push(resolve));
        drawPending();
      }
      if (stepping) {
        allowance -= 1;
      }
    }
    if (performance.now() - lastYield >= YIELD_EVERY_MS) {
      await nextTask();
      lastYield = performance.now();
    }
  }

  // ZELTO_STEP: lets the game through count more blanks; resolves with the frame number once
  // it is held again (or with null if it ended first).
  function step(count) {
    if (!stepping || gameEnded !== null) {
      return Promise.resolve(gameEnded !== null ? null : Module._web_frame_number());
    }
    allowance += count;
    const held = new Promise((resolve) => heldWaiters.push(resolve));
    const waiters = stepWaiters;
    stepWaiters = [];
    waiters.forEach((resolve) => resolve());
    return held;
  }

  // Ends the holding: the game runs on as fast as it can.
  function release() {
    stepping = false;
    allowance = 0;
    const waiters = stepWaiters;
    stepWaiters = [];
    waiters.forEach((resolve) => resolve());
  }

  function blank(frame, entering) {
    const now = performance.now();
    if (entering) {
      // The frame's writes are done: what it changed in ms0:/ goes to the storage now.
      if (stickChanged && saving && !copying) {
        copyStick();
      }
      if (frameTimes !== null && frameStart > 0) {
        frameTimes.push(now - frameStart);
      }
      if (page.blank) {
        page.blank(frame);
      }
    } else {
      frameStart = now;
    }
  }

  // ------------------------------------------------------------ audio
  const AudioContextType = typeof AudioContext !== 'undefined' ? AudioContext
    : (typeof webkitAudioContext !== 'undefined' ? webkitAudioContext : null);
  let audio = null; // {context, sounds: [{path, bytes, buffer}], voices: [{source, play, ended}]}
  const audioStarts = []; // {frame, voice, path}: every buffer source started, for the tests
  const VOICE_COUNT = 8;

  function audioContextResume() {
    if (audio !== null && audio.context.state === 'suspended') {
      audio.context.resume().catch(() => {});
    }
  }

  // Every MP3 under the folder, decoded by the browser, before the game starts.
  async function decodeSounds(folder) {
    if (audio === null) {
      return;
    }
    const paths = [];
    const walk = (dir) => {
      let names = [];
      try {
        names = FS.readdir(dir);
      } catch (e) {
        return;
      }
      names.forEach((name) => {
        if (name === '.' || name === '..') {
          return;
        }
        const path = dir + '/' + name;
        const stat = FS.stat(path);
        if (FS.isDir(stat.mode)) {
          walk(path);
        } else if (FS.isFile(stat.mode) && /\.mp3$/i.test(name)) {
          paths.push(path);
        }
      });
    };
    walk(folder);
    await Promise.all(paths.map(async (path) => {
      const bytes = FS.readFile(path);
      let buffer = null;
      try {
        buffer = await audio.context.decodeAudioData(bytes.slice().buffer);
      } catch (e) {
        buffer = null;
      }
      audio.sounds.push({path: path, bytes: bytes, buffer: buffer});
    }));
  }

  function sameBytes(a, b) {
    if (a.length !== b.length) {
      return false;
    }
    for (let i = 0; i < a.length; i++) {
      if (a[i] !== b[i]) {
        return false;
      }
    }
    return true;
  }

  function audioSound(path, bytes) {
    for (let i = 0; i < audio.sounds.length; i++) {
      const sound = audio.sounds[i];
      if (sound.path === path && sameBytes(sound.bytes, bytes)) {
        return sound.buffer !== null ? i + 1 : 0;
      }
    }
    return -1;
  }

  function audioStop(voice) {
    const v = audio.voices[voice];
    if (v.source !== null) {
      v.source.onended = null;
      try {
        v.source.stop();
      } catch (e) {
        // never started
      }
      v.source.disconnect();
      v.source = null;
    }
  }

  function audioPlay(voice, sound, play, frame) {
    audioStop(voice);
    const v = audio.voices[voice];
    v.play = play;
    const entry = audio.sounds[sound - 1];
    // Before the page's first key press or click the browser keeps the sound off; a chime then
    // plays nothing rather than all of them at once later.
    if (audio.context.state !== 'running' || !entry || entry.buffer === null) {
      return;
    }
    const source = audio.context.createBufferSource();
    source.buffer = entry.buffer;
    source.connect(audio.context.destination);
    source.onended = () => {
      if (v.source === source) {
        v.source = null;
        v.ended = play;
      }
      source.disconnect();
    };
    v.source = source;
    source.start();
    audioStarts.push({frame: frame, voice: voice, path: entry.path});
  }

  function audioEnded(voice, play) {
    return audio.voices[voice].ended === play;
  }

  // ------------------------------------------------------------ the save on the browser's storage
  // ms0:/ is a folder in memory (/ms0), copied whole into the browser's storage (IndexedDB: the
  // database "/ms0", one record a file or folder, keyed by its path) at the end of every frame
  // that changed it, when the page is hidden and when the game ends. A copy is one storage
  // transaction, made of what the folder holds at that moment, between two frames: the storage
  // holds the save as it was before that frame or as it was after it, never part of a frame's
  // writes, whatever happens to the page meanwhile. A copy that the browser refuses (its
  // storage for the site is full) leaves the storage as it was: the player is told once, and
  // the game plays on.
  //
  // One tab at a time keeps the save: the one holding the Web Lock SAVE_LOCK, taken before the
  // save is read and held while the page lives. A second tab plays without saving, and says so;
  // when the first closes, it says that a reload plays with the save. Each copy also checks, in
  // its transaction, that the storage still holds what this tab last read or wrote there (the
  // record WRITER_KEY): a tab never writes its stale copy over another's save, even in a
  // browser without Web Locks.
  const SAVE_DB = '/ms0';
  const SAVE_DB_VERSION = 21;
  const SAVE_STORE = 'FILE_DATA';
  const SAVE_LOCK = 'zelto-save';
  const WRITER_KEY = 'zelto-writer';
  // A reload hands the lock from the page that goes to the page that comes: wait that long.
  const LOCK_WAIT_MS = 3000;

  let saveDb = null;
  let saving = false; // this tab keeps the save
  let kept = new Map(); // path -> {folder, mode, timestamp, bytes}: what the storage holds
  let writer = null; // the storage's WRITER_KEY record as this tab last saw it
  const tabId = Math.random().toString(36).slice(2) + Date.now().toString(36);
  let writes = 0;
  let stickChanged = false; // the game changed ms0:/ since the last copy began
  let copying = false;
  let copyWaiters = [];
  let copyFailed = false; // the last copy was refused: the player has been told
  let copyFailedTold = false;

  function onStick(path) {
    return typeof path === 'string' && (path === STICK || path.startsWith(STICK + '/'));
  }

  const O_ACCESS = 3; // O_RDONLY 0, O_WRONLY 1, O_RDWR 2
  const O_CREAT = 64;
  const O_TRUNC = 512;

  function opensForWriting(flags) {
    return typeof flags === 'string' ? flags !== 'r'
                                     : (flags & O_ACCESS) !== 0 || (flags & (O_CREAT | O_TRUNC)) !== 0;
  }

  // Every change the game makes to ms0:/ goes through these (the file system's calls, made by
  // the game's system calls); a frame that made one is copied at its end.
  function watchStick() {
    ['rename', 'unlink', 'rmdir', 'mkdir', 'truncate', 'utime', 'chmod', 'symlink'].forEach(
      (name) => {
        const original = FS[name];
        FS[name] = function (path, other) {
          if (onStick(path) || ((name === 'rename' || name === 'symlink') && onStick(other))) {
            stickChanged = true;
          }
          return original.apply(this, arguments);
        };
      });
    const open = FS.open;
    FS.open = function (path, flags) {
      if (onStick(path) && opensForWriting(flags)) {
        stickChanged = true;
      }
      return open.apply(this, arguments);
    };
    ['write', 'ftruncate', 'close'].forEach((name) => {
      const original = FS[name];
      FS[name] = function (stream) {
        const s = typeof stream === 'number' ? FS.getStream(stream) : stream;
        if (s && onStick(s.path) && (s.flags & O_ACCESS) !== 0) {
          stickChanged = true;
        }
        return original.apply(this, arguments);
      };
    });
  }

  function openSaveDb() {
    return new Promise((resolve, reject) => {
      let request;
      try {
        request = indexedDB.open(SAVE_DB, SAVE_DB_VERSION);
      } catch (e) {
        reject(e);
        return;
      }
      request.onupgradeneeded = () => {
        const db = request.result;
        const store = db.objectStoreNames.contains(SAVE_STORE)
          ? request.transaction.objectStore(SAVE_STORE) : db.createObjectStore(SAVE_STORE);
        if (!store.indexNames.contains('timestamp')) {
          store.createIndex('timestamp', 'timestamp', {unique: false});
        }
      };
      request.onsuccess = () => {
        const db = request.result;
        // Another page asks for a newer database: this one lets go rather than block it.
        db.onversionchange = () => {
          db.close();
          saveDb = null;
        };
        resolve(db);
      };
      request.onerror = (event) => {
        event.preventDefault();
        reject(request.error);
      };
      request.onblocked = () => reject(new Error('the storage is held by an older page'));
    });
  }

  // The storage's records: {path: value}, and the writer record.
  function readSaveRecords(db) {
    return new Promise((resolve, reject) => {
      const records = new Map();
      let found = null;
      const transaction = db.transaction([SAVE_STORE], 'readonly');
      const cursor = transaction.objectStore(SAVE_STORE).openCursor();
      cursor.onsuccess = () => {
        const at = cursor.result;
        if (at === null) {
          return;
        }
        if (at.key === WRITER_KEY) {
          found = at.value;
        } else if (onStick(at.key)) {
          records.set(at.key, at.value);
        }
        at.continue();
      };
      transaction.oncomplete = () => resolve({records: records, writer: found});
      transaction.onabort = () => reject(transaction.error || new Error('reading was aborted'));
    });
  }

  function sameWriter(a, b) {
    return (a === null && b === null) ||
           (a !== null && b !== null && a.tab === b.tab && a.write === b.write);
  }

  function timeOf(value) {
    return value instanceof Date ? value.getTime() : Number(value) || 0;
  }

  // Puts the storage's records into ms0:/, folders first.
  function restoreStick(records) {
    kept = new Map();
    const paths = Array.from(records.keys()).sort();
    for (const path of paths) {
      const record = records.get(path);
      try {
        if (FS.isDir(record.mode)) {
          makeFolders(path);
          kept.set(path, {folder: true, mode: FS.stat(path).mode,
                          timestamp: timeOf(record.timestamp)});
        } else if (FS.isFile(record.mode) && record.contents) {
          makeFolders(path.substring(0, path.lastIndexOf('/')));
          const bytes = new Uint8Array(record.contents);
          FS.writeFile(path, bytes);
          FS.utime(path, timeOf(record.timestamp), timeOf(record.timestamp));
          kept.set(path, {folder: false, mode: FS.stat(path).mode,
                          timestamp: timeOf(record.timestamp), bytes: bytes.slice()});
        }
      } catch (e) {
        say('zelto: the save\'s file ' + path + ' could not be restored: ' + e, true);
      }
    }
  }

  // What ms0:/ holds now: path -> {folder, mode, timestamp, bytes (the file's own, not a copy)}.
  function stickNow() {
    const now = new Map();
    const walk = (dir) => {
      FS.readdir(dir).forEach((name) => {
        if (name === '.' || name === '..') {
          return;
        }
        const path = dir + '/' + name;
        const stat = FS.lstat(path);
        if (FS.isDir(stat.mode)) {
          now.set(path, {folder: true, mode: stat.mode, timestamp: stat.mtime.getTime()});
          walk(path);
        } else if (FS.isFile(stat.mode)) {
          const node = FS.lookupPath(path).node;
          const bytes = MEMFS.getFileDataAsTypedArray(node);
          now.set(path, {folder: false, mode: stat.mode, timestamp: stat.mtime.getTime(),
                         bytes: bytes});
        }
      });
    };
    walk(STICK);
    return now;
  }

  function sameFile(a, b) {
    if (a.folder !== b.folder || a.mode !== b.mode) {
      return false;
    }
    return a.folder || sameBytes(a.bytes, b.bytes);
  }

  function copyDone() {
    copying = false;
    const waiters = copyWaiters;
    copyWaiters = [];
    waiters.forEach((resolve) => resolve());
    if (stickChanged && saving) {
      copyStick();
    }
  }

  function stopSaving(text) {
    saving = false;
    say(text, true);
  }

  // Starts a copy of ms0:/ into the storage now, or once the copy under way has ended.
  // Resolves once it has ended, kept or refused.
  function copyStick() {
    if (!saving) {
      return Promise.resolve();
    }
    const ended = new Promise((resolve) => copyWaiters.push(resolve));
    if (copying) {
      stickChanged = true;
      return ended;
    }
    copying = true;
    stickChanged = false;
    const now = stickNow();
    const changes = [];
    now.forEach((entry, path) => {
      const before = kept.get(path);
      if (before === undefined || !sameFile(before, entry)) {
        changes.push(path);
      }
    });
    const gone = Array.from(kept.keys()).filter((path) => !now.has(path));
    if (changes.length === 0 && gone.length === 0) {
      copyDone();
      return ended;
    }
    const next = {tab: tabId, write: writes + 1};
    const after = new Map();
    let transaction;
    try {
      if (saveDb === null) {
        throw new Error('the storage was closed by the browser');
      }
      transaction = saveDb.transaction([SAVE_STORE], 'readwrite');
      const store = transaction.objectStore(SAVE_STORE);
      // Another tab's save in the storage is never written over.
      const check = store.get(WRITER_KEY);
      check.onsuccess = () => {
        const found = check.result === undefined ? null : check.result;
        if (!sameWriter(found, writer)) {
          transaction.zeltoOverwritten = true;
          transaction.abort();
        }
      };
      now.forEach((entry, path) => {
        const copy = entry.folder ? undefined : entry.bytes.slice();
        after.set(path, {folder: entry.folder, mode: entry.mode, timestamp: entry.timestamp,
                         bytes: copy});
        if (changes.includes(path)) {
          const record = {timestamp: new Date(entry.timestamp), mode: entry.mode};
          if (!entry.folder) {
            record.contents = copy;
          }
          store.put(record, path);
        }
      });
      gone.forEach((path) => store.delete(path));
      store.put(next, WRITER_KEY);
    } catch (e) {
      if (transaction) {
        try {
          transaction.abort();
        } catch (ignored) {
          // already ended
        }
      }
      copyRefused(e);
      copyDone();
      return ended;
    }
    transaction.oncomplete = () => {
      kept = after;
      writer = next;
      writes += 1;
      if (copyFailed) {
        copyFailed = false;
        say('zelto: the save is kept in the browser\'s storage again.', false);
      }
      copyDone();
    };
    transaction.onabort = () => {
      if (transaction.zeltoOverwritten) {
        stopSaving('zelto: another tab has saved the game since this one read the save: this ' +
                   'tab no longer saves, so as not to write over it. Reload the page to play ' +
                   'on with the save.');
      } else {
        copyRefused(transaction.error);
      }
      copyDone();
    };
    // A request's error aborts the transaction; the abort above tells what happened.
    transaction.onerror = (event) => event.preventDefault();
    return ended;
  }

  function copyRefused(error) {
    copyFailed = true;
    if (copyFailedTold) {
      return;
    }
    copyFailedTold = true;
    const full = error && (error.name === 'QuotaExceededError' || /quota/i.test(String(error)));
    say('zelto: nothing could be saved: ' +
        (full ? 'the browser\'s storage for this page is full'
              : 'the browser\'s storage refused the save') +
        ' (' + (error && error.name ? error.name + (error.message ? ': ' + error.message : '')
                                    : String(error)) +
        '). The game plays on; the save kept before stays as it was.', true);
  }

  // Resolves once what was written before the call is kept (or refused).
  function persistSaveData() {
    if (!saving) {
      return Promise.resolve();
    }
    stickChanged = true;
    return copyStick();
  }

  // The Web Lock on the save, waited for LOCK_WAIT_MS: true once held (for the page's life),
  // false if another tab holds it. Null when the browser has no Web Locks.
  function takeSaveLock() {
    if (typeof navigator === 'undefined' || !navigator.locks || !navigator.locks.request) {
      return Promise.resolve(null);
    }
    return new Promise((resolve) => {
      let settled = false;
      const timer = setTimeout(() => {
        if (!settled) {
          settled = true;
          resolve(false);
        }
      }, LOCK_WAIT_MS);
      navigator.locks.request(SAVE_LOCK, () => {
        if (settled) {
          // The other tab has closed; this one started without the save, so it lets the lock
          // go for the next page.
          say('zelto: the other tab playing Zelto has closed: reload this page to play with ' +
              'your save.', true);
          return undefined;
        }
        settled = true;
        clearTimeout(timer);
        resolve(true);
        return new Promise(() => {});
      }).catch((error) => {
        if (!settled) {
          settled = true;
          clearTimeout(timer);
          resolve(null);
        }
      });
    });
  }

  // Takes the save for this tab and puts it into ms0:/; the game then keeps its save there
  // (ZELTO_MS0). Without it, the game plays without saving.
  async function openSave() {
    const locked = await takeSaveLock();
    if (locked === false) {
      say('zelto: Zelto is open in another tab, which keeps the save: this tab plays without ' +
          'saving. Close the other tab and reload this one to play with your save.', true);
      return;
    }
    try {
      saveDb = await openSaveDb();
      const read = await readSaveRecords(saveDb);
      writer = read.writer;
      makeFolders(STICK);
      restoreStick(read.records);
      stickChanged = false;
    } catch (error) {
      say('zelto: the browser\'s storage cannot be used (' + error + '): the game plays ' +
          'without saving.', true);
      return;
    }
    saving = true;
    ENV.ZELTO_MS0 = STICK;
  }

  function say(text, isError) {
    if (page.message) {
      page.message(text, isError);
    } else if (isError) {
      console.error(text);
    } else {
      console.log(text);
    }
  }

  function makeFolders(path) {
    let at = '';
    path.split('/').filter((part) => part !== '').forEach((part) => {
      at += '/' + part;
      try {
        FS.mkdir(at);
      } catch (e) {
        // already there
      }
    });
  }

  // The shared level (?level=) is level 1: its bytes are served in place of the disc's file
  // (host_file_serve), so that the game knows it for a served level and keeps its best apart
  // from the disc's level 1, and are the page's copy of the disc's file too, which a replay's
  // record of the levels reads. A file the game would refuse is neither; level 1 is then
  // missing, and the page is told why. Its metadata, when given, is served beside it at level
  // 1's metadata's path, as the map player serves a map's: the extras show the shared level's
  // name, hint and par, and a replay's record of the levels holds its hash. Without it the
  // extras show no metadata for the shared level, never level 1's.
  function serveFile(consolePath, bytes) {
    const at = Module._malloc(Math.max(bytes.length, 1));
    HEAPU8.set(bytes, at);
    const path = allocateUTF8(consolePath);
    Module._web_serve_file(path, at, bytes.length);
    Module._free(path);
    Module._free(at);
  }

  function shareLevel(level) {
    let refusal = level.missing ? 'missing' : null;
    if (refusal === null) {
      const size = level.bytes.length;
      const at = Module._malloc(Math.max(size, 1));
      HEAPU8.set(level.bytes, at);
      const reason = Module._web_level_refusal(at, size);
      if (reason !== 0) {
        refusal = UTF8ToString(reason);
      } else {
        if (level.meta) {
          serveFile(META_SLOT_1_CONSOLE, level.meta);
          FS.writeFile(META_SLOT_1, level.meta);
        }
        const path = allocateUTF8(LEVEL_SLOT_1_CONSOLE);
        Module._web_serve_file(path, at, size);
        Module._free(path);
        FS.writeFile(LEVEL_SLOT_1, level.bytes);
      }
      Module._free(at);
    }
    if (refusal !== null) {
      try {
        FS.unlink(LEVEL_SLOT_1);
      } catch (e) {
        // not on the disc either
      }
    }
    if (page.levelChecked) {
      page.levelChecked(level.missing ? null : refusal);
    }
  }

  Module.thisProgram = 'zelto';
  Module.noInitialRun = true;
  Module.print = (text) => say(text, false);
  Module.printErr = (text) => say(text, true);
  Module.preRun = Module.preRun || [];
  Module.preRun.push(() => {
    ENV.ZELTO_UMD0 = DISC;
    Object.keys(config.env).forEach((name) => {
      ENV[name] = config.env[name];
    });
    makeFolders('/out');
    (config.files || []).forEach((file) => {
      makeFolders(file.path.substring(0, file.path.lastIndexOf('/')));
      FS.writeFile(file.path, file.bytes);
    });
    watchStick();
    if (config.saveData) {
      addRunDependency('zelto-save-data');
      openSave().then(() => removeRunDependency('zelto-save-data'));
    }
  });

  // The game's end stops its code with an exception; where the game was resumed from a wait,
  // that exception ends a promise of the wait's, and is no error of the page's.
  window.addEventListener('unhandledrejection', (event) => {
    if (event.reason instanceof ExitStatus) {
      event.preventDefault();
    }
  });

  Module.onRuntimeInitialized = () => {
    canvas = Module.canvas || document.getElementById('canvas');
    if (canvas) {
      context2d = canvas.getContext('2d', {alpha: false});
      image = context2d.createImageData(SCREEN_WIDTH, SCREEN_HEIGHT);
    }
    if (config.level) {
      shareLevel(config.level);
    }
    if (AudioContextType !== null) {
      try {
        audio = {context: new AudioContextType(), sounds: [], voices: []};
        for (let i = 0; i < VOICE_COUNT; i++) {
          audio.voices.push({source: null, play: 0, ended: 0});
        }
      } catch (e) {
        audio = null;
      }
    }
    if (config.env.ZELTO_FRAME_TIMES === '1') {
      frameTimes = [];
    }
    // The browser lets sound start only after a key press or a click.
    ['keydown', 'mousedown', 'touchstart'].forEach((type) => {
      window.addEventListener(type, audioContextResume, true);
    });
    document.addEventListener('visibilitychange', () => {
      if (document.hidden) {
        persistSaveData();
      }
    });
    window.addEventListener('pagehide', () => {
      persistSaveData();
    });
    decodeSounds(DISC).then(() => decodeSounds(STICK)).then(() => {
      // The page's last word before the game starts (its own files and settings); false: the
      // game does not start, and the page says why.
      if (page.beforeMain && page.beforeMain() === false) {
        return;
      }
      lastYield = performance.now();
      Module.callMain([]);
    });
  };

  return {
    // for the game (web_backend.cpp, web_audio_kit.cpp)
    waitUntil: waitUntil,
    wantsYield: wantsYield,
    yieldToPage: yieldToPage,
    present: present,
    blank: blank,
    started: (isHeadless, isStepping) => {
      headless = isHeadless !== 0;
      stepping = isStepping !== 0;
      gameStarted = true;
    },
    ended: (status) => {
      gameEnded = status;
      // The last frame's writes, which no blank follows.
      persistSaveData();
      drawPending();
      const waiters = heldWaiters;
      heldWaiters = [];
      waiters.forEach((resolve) => resolve(null));
      if (page.ended) {
        page.ended(status);
      }
    },
    persistSaveData: persistSaveData,
    isSaving: () => saving,
    audioOpen: () => (audio !== null ? 1 : 0),
    audioSound: audioSound,
    audioPlay: audioPlay,
    audioStop: audioStop,
    audioEnded: audioEnded,
    // for the page and the tests
    step: step,
    release: release,
    isStarted: () => gameStarted,
    frame: () => Module._web_frame_number(),
    clock: () => Module._web_console_clock() >>> 0,
    quit: () => Module._web_request_exit(),
    frameTimes: () => (frameTimes !== null ? frameTimes.slice() : null),
    audioStarts: () => audioStarts.slice(),
    audioState: () => (audio !== null ? audio.context.state : 'none'),
    ended_status: () => gameEnded,
    resumeAudio: audioContextResume,
    // A file of the disc (a path under umd0:/, such as resources/ghosts/Level3.ghost) served
    // with these bytes in place of the disc's own; before the game starts (beforeMain).
    serveDiscFile: (path, bytes) => {
      serveFile('umd0:/' + path, bytes);
      makeFolders((DISC + '/' + path).substring(0, (DISC + '/' + path).lastIndexOf('/')));
      FS.writeFile(DISC + '/' + path, bytes);
    },
  };
})();
