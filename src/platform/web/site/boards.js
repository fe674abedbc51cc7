// The page's boards: the player's times posted to a zelto-board service (docs/boards.md), its
// top runs shown in a panel beside the game, watched and raced. Everything here runs outside
// the game's frames, in the page's own tasks (fetch, IndexedDB, WebCrypto); the game never
// waits for any of it, and with no board nothing is sent at all.
//
// The board: the page's own origin when zelto-board serves the page (`serve --site`), found by
// asking its API; else the `board=URL` setting. Nothing goes out before the player says yes,
// once per board (kept in IndexedDB, changeable in the panel).
//
// The key: Ed25519 through WebCrypto, kept in IndexedDB as a CryptoKey that cannot be
// extracted. Its seed exists outside the browser's key store only at two moments: when the key
// is made (the page offers its key file, docs/boards.md's `zelto-board-key 1 <seed>`, to
// download then, and forgets the seed when the page goes) and when a key file is imported. So
// a script that runs in the page later cannot read the key out, and a player moving keeps
// their name by importing the file they saved.
//
// A run posted is the best run's run replay that the game keeps beside its save
// (levelLL-R.run, served-KEY-R.run), whenever its time beats the best this player has posted
// to that board. It is signed once, when it is queued, and kept in IndexedDB until the board
// has taken it: a run sent again is byte for byte the same request, so one the board holds
// already answers 409, which counts as sent. Runs the board cannot take now (down, offline,
// the page closed) go later, with backoff.
window.ZeltoBoards = (function () {
  'use strict';
  const SAVE_FOLDER = '/ms0/PSP/SAVEDATA/ZELTO';
  const LEVELS = 14;
  const REQUEST_TIME_LIMIT_MS = 15000;
  const SCAN_EVERY_MS = 1000;
  const RETRY_FIRST_MS = 2000;
  const RETRY_MOST_MS = 5 * 60 * 1000;
  const STATUS_EVERY_MS = 1500;
  const PANEL_EVERY_MS = 30000;
  const MAX_NAME_BYTES = 32;
  const INPUT = '/in/board.txt'; // a watch's or a race's input script
  const DB_NAME = 'zelto-boards';
  const DB_VERSION = 1;
  const KEY_FILE = /^zelto-board-key 1 ([0-9a-f]{64})\n?$/;
  // An Ed25519 private key as PKCS #8 is this prefix and the 32-byte seed.
  const PKCS8_PREFIX = [0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x70,
                        0x04, 0x22, 0x04, 0x20];

  // ---------------------------------------------------------------- BLAKE2b-256 (RFC 7693)
  const IV = new Uint32Array([
    0xf3bcc908, 0x6a09e667, 0x84caa73b, 0xbb67ae85, 0xfe94f82b, 0x3c6ef372, 0x5f1d36f1, 0xa54ff53a,
    0xade682d1, 0x510e527f, 0x2b3e6c1f, 0x9b05688c, 0xfb41bd6b, 0x1f83d9ab, 0x137e2179, 0x5be0cd19,
  ]);
  const SIGMA = [
    [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15],
    [14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3],
    [11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4],
    [7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8],
    [9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13],
    [2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9],
    [12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11],
    [13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10],
    [6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5],
    [10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0],
  ];

  // 64-bit words are pairs of 32-bit ones, low first.
  function add64(v, a, b0, b1) {
    const lo = v[a] + b0;
    v[a + 1] = v[a + 1] + b1 + (lo >= 0x100000000 ? 1 : 0);
    v[a] = lo;
  }

  function mix(v, m, a, b, c, d, x, y) {
    add64(v, a, v[b], v[b + 1]);
    add64(v, a, m[x], m[x + 1]);
    let lo = v[d] ^ v[a];
    let hi = v[d + 1] ^ v[a + 1];
    v[d] = hi; // right by 32
    v[d + 1] = lo;
    add64(v, c, v[d], v[d + 1]);
    lo = v[b] ^ v[c];
    hi = v[b + 1] ^ v[c + 1];
    v[b] = (lo >>> 24) ^ (hi << 8);
    v[b + 1] = (hi >>> 24) ^ (lo << 8);
    add64(v, a, v[b], v[b + 1]);
    add64(v, a, m[y], m[y + 1]);
    lo = v[d] ^ v[a];
    hi = v[d + 1] ^ v[a + 1];
    v[d] = (lo >>> 16) ^ (hi << 16);
    v[d + 1] = (hi >>> 16) ^ (lo << 16);
    add64(v, c, v[d], v[d + 1]);
    lo = v[b] ^ v[c];
    hi = v[b + 1] ^ v[c + 1];
    v[b] = (hi >>> 31) ^ (lo << 1); // right by 63
    v[b + 1] = (lo >>> 31) ^ (hi << 1);
  }

  function compress(h, block, count, last) {
    const v = new Uint32Array(32);
    const m = new Uint32Array(32);
    for (let i = 0; i < 16; i++) {
      v[i] = h[i];
      v[i + 16] = IV[i];
    }
    v[24] ^= count % 0x100000000;
    v[25] ^= Math.floor(count / 0x100000000);
    if (last) {
      v[28] = ~v[28];
      v[29] = ~v[29];
    }
    for (let i = 0; i < 32; i++) {
      m[i] = block[i * 4] | (block[i * 4 + 1] << 8) | (block[i * 4 + 2] << 16) |
             (block[i * 4 + 3] << 24);
    }
    for (let r = 0; r < 12; r++) {
      const s = SIGMA[r % 10];
      mix(v, m, 0, 8, 16, 24, s[0] * 2, s[1] * 2);
      mix(v, m, 2, 10, 18, 26, s[2] * 2, s[3] * 2);
      mix(v, m, 4, 12, 20, 28, s[4] * 2, s[5] * 2);
      mix(v, m, 6, 14, 22, 30, s[6] * 2, s[7] * 2);
      mix(v, m, 0, 10, 20, 30, s[8] * 2, s[9] * 2);
      mix(v, m, 2, 12, 22, 24, s[10] * 2, s[11] * 2);
      mix(v, m, 4, 14, 16, 26, s[12] * 2, s[13] * 2);
      mix(v, m, 6, 8, 18, 28, s[14] * 2, s[15] * 2);
    }
    for (let i = 0; i < 16; i++) {
      h[i] = h[i] ^ v[i] ^ v[i + 16];
    }
  }

  // BLAKE2b of the parts (Uint8Arrays) one after the other, unkeyed, outLength bytes (1 to 64).
  function blake2b(parts, outLength) {
    const length = outLength || 32;
    const h = new Uint32Array(IV);
    h[0] ^= 0x01010000 ^ length;
    const block = new Uint8Array(128);
    let filled = 0;
    let count = 0;
    for (const part of parts) {
      for (let i = 0; i < part.length; i++) {
        if (filled === 128) {
          count += 128;
          compress(h, block, count, false);
          filled = 0;
        }
        block[filled++] = part[i];
      }
    }
    count += filled;
    block.fill(0, filled);
    compress(h, block, count, true);
    const out = new Uint8Array(length);
    for (let i = 0; i < length; i++) {
      out[i] = h[i >> 2] >>> (8 * (i & 3));
    }
    return out;
  }

  const encoder = new TextEncoder();

  function hex(bytes) {
    return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
  }

  function fromHex(text) {
    const bytes = new Uint8Array(text.length / 2);
    for (let i = 0; i < bytes.length; i++) {
      bytes[i] = parseInt(text.substr(i * 2, 2), 16);
    }
    return bytes;
  }

  function sizeBytes(size) {
    const bytes = new Uint8Array(8);
    new DataView(bytes.buffer).setBigUint64(0, BigInt(size), true);
    return bytes;
  }

  // A level by content, as run replays and boards name it: its file's size (8 bytes,
  // little-endian) and bytes, then its metadata's size and bytes (0 and none without).
  function levelHash(level, meta) {
    const m = meta || new Uint8Array(0);
    return hex(blake2b([sizeBytes(level.length), level, sizeBytes(m.length), m]));
  }

  function floatBits(seconds) {
    const view = new DataView(new ArrayBuffer(4));
    view.setFloat32(0, seconds);
    return view.getUint32(0).toString(16).padStart(8, '0');
  }

  function bitsFloat(bits) {
    const view = new DataView(new ArrayBuffer(4));
    view.setUint32(0, parseInt(bits, 16));
    return view.getFloat32(0);
  }

  // The game's way of showing a time: 0:08.800.
  function showTime(ms) {
    const whole = Math.max(0, Math.floor(ms));
    const minutes = Math.floor(whole / 60000);
    const seconds = Math.floor(whole / 1000) % 60;
    return minutes + ':' + String(seconds).padStart(2, '0') + '.' +
           String(whole % 1000).padStart(3, '0');
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  // ---------------------------------------------------------------- the page's storage
  let dbOpening = null;

  function db() {
    if (dbOpening === null) {
      dbOpening = new Promise((resolve, reject) => {
        const request = indexedDB.open(DB_NAME, DB_VERSION);
        request.onupgradeneeded = () => {
          const d = request.result;
          d.createObjectStore('keys');
          d.createObjectStore('settings');
          d.createObjectStore('runs', {keyPath: 'local', autoIncrement: true});
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error);
        request.onblocked = () => reject(new Error('the boards\' storage is held by an older tab'));
      });
      dbOpening.catch(() => {
        dbOpening = null;
      });
    }
    return dbOpening;
  }

  async function stored(store, mode, work) {
    const d = await db();
    return new Promise((resolve, reject) => {
      const transaction = d.transaction([store], mode);
      let result;
      const request = work(transaction.objectStore(store));
      if (request) {
        request.onsuccess = () => {
          result = request.result;
        };
      }
      transaction.oncomplete = () => resolve(result);
      transaction.onabort = () => reject(transaction.error || new Error('aborted'));
    });
  }

  const get = (store, key) => stored(store, 'readonly', (s) => s.get(key));
  const put = (store, value, key) => stored(store, 'readwrite', (s) => s.put(value, key));
  const all = (store) => stored(store, 'readonly', (s) => s.getAll());

  // ---------------------------------------------------------------- the key
  let key = null; // {privateKey, publicHex, fingerprint}
  let freshKeyFile = null; // the key file of a key made in this page's life, offered once

  async function keyFromSeed(seed) {
    const pkcs8 = new Uint8Array(PKCS8_PREFIX.length + 32);
    pkcs8.set(PKCS8_PREFIX);
    pkcs8.set(seed, PKCS8_PREFIX.length);
    // Read the public half through a copy that may be exported, then keep one that may not.
    const open = await crypto.subtle.importKey('pkcs8', pkcs8, {name: 'Ed25519'}, true, ['sign']);
    const jwk = await crypto.subtle.exportKey('jwk', open);
    const privateKey = await crypto.subtle.importKey('pkcs8', pkcs8, {name: 'Ed25519'}, false,
                                                     ['sign']);
    pkcs8.fill(0);
    const x = atob(jwk.x.replace(/-/g, '+').replace(/_/g, '/'));
    const publicKey = Uint8Array.from(x, (c) => c.charCodeAt(0));
    return {privateKey: privateKey, publicHex: hex(publicKey),
            fingerprint: hex(blake2b([publicKey])).substring(0, 8)};
  }

  async function loadKey() {
    if (key === null) {
      const found = await get('keys', 'player');
      if (found) {
        key = found;
      }
    }
    return key;
  }

  async function makeKey() {
    const seed = crypto.getRandomValues(new Uint8Array(32));
    const made = await keyFromSeed(seed);
    freshKeyFile = 'zelto-board-key 1 ' + hex(seed) + '\n';
    seed.fill(0);
    await put('keys', made, 'player');
    key = made;
    return key;
  }

  // A key file (docs/boards.md) in place of the key this page has: the player's name moves
  // with it.
  async function importKeyFile(text) {
    const match = KEY_FILE.exec(text);
    if (!match) {
      throw new Error('not a key file (expected one line: zelto-board-key 1 and 64 hex digits)');
    }
    const seed = fromHex(match[1]);
    const made = await keyFromSeed(seed);
    seed.fill(0);
    await put('keys', made, 'player');
    key = made;
    freshKeyFile = null;
    return key;
  }

  async function sign(message) {
    const signature = await crypto.subtle.sign({name: 'Ed25519'}, key.privateKey,
                                               encoder.encode(message));
    return hex(new Uint8Array(signature));
  }

  function nonce() {
    return hex(crypto.getRandomValues(new Uint8Array(16)));
  }

  // ---------------------------------------------------------------- the service
  // One request, given up after REQUEST_TIME_LIMIT_MS: {status, body (parsed JSON or text)}, or
  // a thrown error when the board cannot be reached.
  async function request(method, path, body) {
    const control = new AbortController();
    const timer = setTimeout(() => control.abort(), REQUEST_TIME_LIMIT_MS);
    try {
      const init = {method: method, signal: control.signal, cache: 'no-store',
                    credentials: 'omit'};
      if (body !== undefined) {
        init.body = JSON.stringify(body);
        init.headers = {'content-type': 'application/json'};
      }
      const response = await fetch(board.url + path, init);
      const text = await response.text();
      let parsed = text;
      if (/json/.test(response.headers.get('content-type') || '')) {
        try {
          parsed = JSON.parse(text);
        } catch (e) {
          parsed = text;
        }
      }
      return {status: response.status, body: parsed};
    } finally {
      clearTimeout(timer);
    }
  }

  function refusal(answer) {
    return answer.body && typeof answer.body === 'object' && answer.body.error
      ? String(answer.body.error) : 'HTTP ' + answer.status;
  }

  // ---------------------------------------------------------------- the settings
  let board = null; // {url, host, answer: 'yes' | 'no' | null, name, named}
  let boardFound = Promise.resolve(null); // the board's address, or null for none
  let pageConfig = null;
  let levels = []; // {slot (1-based), hash, name, shared}
  let rules = 1;
  let watching = null; // {id, info, replay}
  let racing = null; // {id, info, ghost}
  const status = {text: ''};

  function boardUrl(text) {
    let url;
    try {
      url = new URL(text, window.location.href);
    } catch (e) {
      throw new Error('board: \'' + text + '\' is not an address');
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      throw new Error('board: only http and https boards are used, not \'' + text + '\'');
    }
    return url.origin + url.pathname.replace(/\/+$/, '');
  }

  // Whether the page's own origin is a board: zelto-board answers its API with JSON, whatever
  // the path; a plain web server does not.
  async function ownOriginBoard() {
    if (window.location.protocol !== 'http:' && window.location.protocol !== 'https:') {
      return null;
    }
    const control = new AbortController();
    const timer = setTimeout(() => control.abort(), 5000);
    try {
      const response = await fetch(window.location.origin + '/v1/',
                                    {cache: 'no-store', signal: control.signal});
      const type = response.headers.get('content-type') || '';
      await response.text();
      return /application\/json/.test(type) ? window.location.origin : null;
    } catch (e) {
      return null;
    } finally {
      clearTimeout(timer);
    }
  }


  // The board's settings: the player's answer and name, kept per board.
  async function loadBoard(url) {
    const kept = (await get('settings', url)) || {};
    board = {url: url, host: new URL(url).host, answer: kept.answer || null,
             name: kept.name || '', named: kept.named || ''};
  }

  async function keepBoard() {
    await put('settings', {answer: board.answer, name: board.name, named: board.named},
              board.url);
  }

  // ---------------------------------------------------------------- watch and race
  const BUTTONS = [[0x1, 'SELECT'], [0x8, 'START'], [0x10, 'UP'], [0x20, 'RIGHT'],
                   [0x40, 'DOWN'], [0x80, 'LEFT'], [0x100, 'L'], [0x200, 'R'],
                   [0x1000, 'TRIANGLE'], [0x2000, 'CIRCLE'], [0x4000, 'CROSS'],
                   [0x8000, 'SQUARE'], [0x800000, 'NOTE']];

  function buttonWords(held, tapped) {
    const words = [];
    BUTTONS.forEach(([bit, name]) => {
      if (held & bit) {
        words.push(name);
      } else if (tapped & bit) {
        words.push(name + '!');
      }
    });
    return words.length > 0 ? words.join('+') : '-';
  }

  // The menu's way to a level from the game's start, as the committed runs take it: a frame of
  // nothing, then right to the level's button, then cross, which enters it.
  function menuWay(slot, extra) {
    const lines = ['1 -'];
    if (slot > 1) {
      lines.push((slot - 1) + ' RIGHT!');
    }
    (extra || []).forEach((line) => lines.push(line));
    return lines;
  }

  // A run replay as an input script from the game's start: the menu's way to its level, the
  // level entered with the buttons the run held at its start, then each frame's latch (a button
  // down at the read is held; one that went down and up between two reads is tapped).
  function runScript(replay, slot) {
    const lines = menuWay(slot);
    let held = 0;
    let frames = 0;
    let end = -1;
    for (const line of replay.split('\n')) {
      const words = line.trim().split(/\s+/);
      if (words[0] === 'start' && words[1] === 'held') {
        held = parseInt(words[2], 16) || 0;
      } else if (words[0] === 'end') {
        end = Number(words[1]);
      } else if (/^[0-9]+$/.test(words[0]) && words.length >= 2 && /\//.test(words[1])) {
        const [make, press] = words[1].split('/').map((w) => parseInt(w, 16) || 0);
        if (frames === 0) {
          lines.push('1 ' + buttonWords(held, held & 0x4000 ? 0 : 0x4000));
        }
        lines.push('1 ' + buttonWords(press, make & ~press));
        frames++;
      }
    }
    if (frames === 0 || end !== frames) {
      throw new Error('the run\'s replay has ' + frames + ' frames and ends at ' + end);
    }
    return {text: lines.join('\n') + '\n', frames: frames, entry: lines.length - frames};
  }

  function runLevelHash(replay) {
    const match = /^level ([0-9a-f]{64})/m.exec(replay);
    return match ? match[1] : null;
  }

  async function fetchRun(id, what) {
    if (!/^[A-Za-z0-9_-]{1,80}$/.test(id)) {
      throw new Error(what + ': \'' + id + '\' is not a run\'s id');
    }
    const info = await request('GET', '/v1/runs/' + id);
    if (info.status !== 200 || typeof info.body !== 'object') {
      throw new Error(what + ': the board has no run ' + id + ' (' + refusal(info) + ')');
    }
    return info.body;
  }

  async function fetchText(path, what) {
    const answer = await request('GET', path);
    if (answer.status !== 200 || typeof answer.body !== 'string') {
      throw new Error(what + ': ' + path + ' (' + refusal(answer) + ')');
    }
    return answer.body;
  }

  // The page's settings of its own (board, watch, race), read before the game starts; watch and
  // race change what the game is given. Throws what is wrong with them.
  async function readSettings(params, config) {
    pageConfig = config;
    // The page's own origin is asked meanwhile, unless a run to watch or race needs the board
    // before the game starts: the game never waits for it.
    boardFound = params.has('board') ? Promise.resolve(boardUrl(params.get('board')))
                                     : ownOriginBoard();
    if (params.has('watch') || params.has('race')) {
      const url = await boardFound;
      if (url !== null) {
        await loadBoard(url);
      }
    }
    if (params.has('watch') && params.has('race')) {
      throw new Error('watch and race cannot be given together');
    }
    if ((params.has('watch') || params.has('race')) && board === null) {
      throw new Error((params.has('watch') ? 'watch' : 'race') + ' needs a board (board=URL)');
    }
    if ((params.has('watch') || params.has('race')) &&
        ['ZELTO_INPUT', 'ZELTO_REPLAY', 'ZELTO_CLOCK', 'ZELTO_STEP'].some((n) => params.has(n))) {
      throw new Error('watch and race set the game\'s input themselves: give no ZELTO_INPUT, ' +
                      'ZELTO_REPLAY, ZELTO_CLOCK nor ZELTO_STEP with them');
    }
    if (params.has('watch')) {
      const id = params.get('watch');
      const info = await fetchRun(id, 'watch');
      const replay = await fetchText('/v1/runs/' + id + '/replay', 'watch');
      watching = {id: id, info: info, replay: replay};
      // Played on the headless clock, stepped a blank at a time at the screen's rate: nothing
      // is saved, so someone else's run never counts as the player's.
      config.env.ZELTO_CLOCK = 'headless';
      config.env.ZELTO_STEP = '1';
      config.env.ZELTO_EXTRAS = '1';
      config.env.ZELTO_RECORD_RUN = '/out/watched.run';
      config.env.ZELTO_INPUT = INPUT;
      config.saveData = false;
    }
    if (params.has('race')) {
      const id = params.get('race');
      const info = await fetchRun(id, 'race');
      const ghost = await fetchText('/v1/runs/' + id + '/ghost', 'race');
      racing = {id: id, info: info, ghost: ghost};
      config.env.ZELTO_INPUT = INPUT;
    }
  }

  function readFile(path) {
    try {
      return window.Module.FS.readFile(path);
    } catch (e) {
      return null;
    }
  }

  function saveText() {
    const bytes = readFile(SAVE_FOLDER + '/zelto.save');
    return bytes === null ? '' : new TextDecoder().decode(bytes);
  }

  // The fourteen levels (or the shared one in place of level 1) by content, from the game's
  // disc as the page holds it.
  function readLevels() {
    levels = [];
    for (let slot = 1; slot <= LEVELS; slot++) {
      const base = '/disc/resources/levels/Level' + slot;
      const shared = slot === 1 && pageConfig.level && !pageConfig.level.missing;
      const level = shared ? pageConfig.level.bytes : readFile(base + '.level');
      if (level === null) {
        continue;
      }
      // A shared level given without metadata is hashed, as the game's run replays hash it,
      // with whatever metadata file the disc has at its slot.
      const meta = shared && pageConfig.level.meta ? pageConfig.level.meta
                                                   : readFile(base + '.meta');
      let name = 'Level ' + slot;
      if (meta !== null) {
        const line = /^name (.*)$/m.exec(new TextDecoder().decode(meta));
        if (line) {
          name = slot + '  ' + line[1].trim();
        }
      }
      levels.push({slot: slot, hash: levelHash(level, meta), name: shared ? 'the shared level'
                   : name, shared: shared, bytes: level, meta: meta});
    }
    if (window.Module._web_run_rules) {
      rules = window.Module._web_run_rules();
    }
  }

  function levelOf(hash) {
    return levels.find((level) => level.hash === hash) || null;
  }

  // The input script of a watch or a race (its ZELTO_INPUT, named before the game's runtime
  // reads its environment), written once the disc says which level it is for.
  function writeInput(text) {
    try {
      window.Module.FS.mkdir('/in');
    } catch (e) {
      // made for the page's own files already
    }
    window.Module.FS.writeFile(INPUT, text);
  }

  // Called by the host once the save is read and the disc is in place, before the game's main:
  // a watched run's script, a raced run's ghost as its level's par ghost.
  function beforeMain(hostApi) {
    readLevels();
    if (watching !== null) {
      const level = levelOf(runLevelHash(watching.replay) || '');
      if (level === null) {
        throw new Error('watch: the run is on a level this page does not have' +
                        (pageConfig.level ? '' : ' (a shared level: give its level= too)'));
      }
      const script = runScript(watching.replay, level.slot);
      watching.frames = script.frames;
      watching.level = level;
      writeInput(script.text);
    }
    if (racing !== null) {
      const [hash] = String(racing.info.board || '').split('/');
      const level = levelOf(hash);
      if (level === null || level.shared) {
        throw new Error('race: the run is on ' + (level ? 'a shared level, which has no par ' +
                        'ghost to race in its place' : 'a level this page does not have'));
      }
      racing.level = level;
      const words = racing.ghost.trim().split(/\s+/).filter((w) => w !== '');
      const file = 'zelto-ghost 1\nlevel ' + level.slot + '\n' + words.join('\n') + '\n';
      hostApi.serveDiscFile('resources/ghosts/Level' + level.slot + '.ghost',
                            encoder.encode(file));
      // The par ghost is raced unless the level has a best, whose ghost the menu's A swaps for
      // it: the way into the level presses A there, then cross; the keys are the player's after.
      const best = new RegExp('^level ' + level.slot + ' .*best (\\S+)', 'm').exec(saveText());
      const hasBest = best !== null && Number(best[1]) >= 0;
      const script = menuWay(level.slot, hasBest ? ['1 SQUARE!'] : []).concat(['1 CROSS!']);
      writeInput(script.join('\n') + '\n');
    }
  }

  // ---------------------------------------------------------------- the runs kept and sent
  let scanMtime = -1;
  let finishedSeen = 0; // the save's finished runs when the game started
  let sending = false;
  let wake = null;

  function wakeSender() {
    if (wake !== null) {
      wake();
    }
  }

  // The save's bests: [{what ('level 3' or 'served KEY'), file, seconds, finished}].
  function saveBests(text) {
    const bests = [];
    for (const line of text.split('\n')) {
      const m = /^(level (\d+)|served ([0-9a-f]{32})) target \S+ best (\S+) finished (\d+) run (\d+)/
        .exec(line);
      if (!m) {
        continue;
      }
      const file = m[2] !== undefined
        ? 'level' + String(m[2]).padStart(2, '0') + '-' + m[6] + '.run'
        : 'served-' + m[3] + '-' + m[6] + '.run';
      bests.push({what: m[1], file: file, seconds: Number(m[4]), finished: Number(m[5]),
                  serial: Number(m[6])});
    }
    return bests;
  }

  async function bestPosted(boardKey) {
    let best = Infinity;
    (await all('runs')).forEach((run) => {
      if (run.url === board.url && run.board === boardKey && run.state !== 'rejected') {
        best = Math.min(best, bitsFloat(run.time));
      }
    });
    return best;
  }

  // Reads the save now and then (outside the game's frames) for a finished level, and queues
  // each best run that beats the player's posted best on this board.
  // One scan at a time: two would both queue the same best.
  let scanning = null;
  function scan() {
    if (scanning === null) {
      scanning = scanSave().finally(() => {
        scanning = null;
      });
    }
    return scanning;
  }

  async function scanSave() {
    if (board === null || !window.Module || !window.Module.FS) {
      return;
    }
    let mtime = -1;
    try {
      mtime = window.Module.FS.stat(SAVE_FOLDER + '/zelto.save').mtime.getTime();
    } catch (e) {
      return;
    }
    if (mtime === scanMtime) {
      return;
    }
    scanMtime = mtime;
    const bests = saveBests(saveText());
    const finished = bests.reduce((sum, b) => sum + b.finished, 0);
    if (board.answer === null && finished > finishedSeen) {
      ask();
    }
    if (board.answer !== 'yes' || (await loadKey()) === null) {
      return;
    }
    let queued = false;
    for (const best of bests) {
      if (!(best.seconds >= 0) || best.serial === 0) {
        continue;
      }
      const bytes = readFile(SAVE_FOLDER + '/' + best.file);
      if (bytes === null) {
        continue;
      }
      const replay = new TextDecoder().decode(bytes);
      const hash = runLevelHash(replay);
      const rulesLine = /^rules (\d+)$/m.exec(replay);
      if (hash === null || rulesLine === null) {
        continue;
      }
      const boardKey = hash + '/' + rulesLine[1];
      const time = floatBits(best.seconds);
      if (bitsFloat(time) >= await bestPosted(boardKey)) {
        continue;
      }
      await queueRun(boardKey, time, bytes, replay, best.what.startsWith('served'));
      queued = true;
    }
    if (queued) {
      wakeSender();
      sender();
    }
  }

  async function queueRun(boardKey, time, bytes, replay, served) {
    const replayHash = hex(blake2b([bytes]));
    const runNonce = nonce();
    const message = 'zelto-board run 1\n' + replayHash + '\n' + boardKey + '\n' + time + '\n' +
                    runNonce + '\n';
    const run = {url: board.url, board: boardKey, time: time, replayHash: replayHash,
                 nonce: runNonce, key: key.publicHex, signature: await sign(message),
                 replay: replay, state: 'queued', tries: 0, next: 0, queued: Date.now()};
    if (served) {
      const level = levelOf(boardKey.split('/')[0]);
      if (level !== null) {
        run.upload = {level: base64(level.bytes),
                      meta: level.meta ? new TextDecoder().decode(level.meta) : ''};
      }
    }
    await stored('runs', 'readwrite', (s) => s.add(run));
    showRuns();
  }

  async function update(run) {
    await put('runs', run);
  }

  async function sendName() {
    if (board.named === board.name || board.name === '') {
      return true;
    }
    const n = nonce();
    const answer = await request('POST', '/v1/names', {
      key: key.publicHex, name: board.name, nonce: n,
      signature: await sign('zelto-board name 1\n' + board.name + '\n' + n + '\n')});
    if (answer.status === 200) {
      board.named = board.name;
      await keepBoard();
      return true;
    }
    if (answer.status >= 400 && answer.status < 500) {
      board.nameRefused = refusal(answer);
      board.named = board.name; // not asked again until the player changes it
      await keepBoard();
      showSettings();
      return true;
    }
    return false;
  }

  async function sendRun(run) {
    if (run.upload) {
      const up = await request('POST', '/v1/levels', run.upload);
      if (up.status !== 200 && up.status !== 201) {
        if (up.status >= 500) {
          return false;
        }
        run.state = 'rejected';
        run.reason = 'the board refused the level: ' + refusal(up);
        await update(run);
        return true;
      }
      delete run.upload;
      await update(run);
    }
    const answer = await request('POST', '/v1/runs', {
      key: run.key, board: run.board, time: run.time, nonce: run.nonce,
      signature: run.signature, replay: run.replay});
    // A run's id is the BLAKE2b-256 of its replay: one the board holds already (409, sent before
    // and its answer lost) is followed by that.
    if (answer.status === 202 || answer.status === 200 || answer.status === 409) {
      run.state = 'pending';
      run.id = answer.body && typeof answer.body === 'object' && answer.body.id
        ? String(answer.body.id) : run.replayHash;
      delete run.problem;
      await update(run);
      return true;
    }
    // Refused for what the board is told, not for the run: tried again later.
    if (answer.status === 403 && /origin/.test(refusal(answer))) {
      run.problem = refusal(answer);
      await update(run);
      return false;
    }
    if (answer.status >= 400 && answer.status < 500 && answer.status !== 408 &&
        answer.status !== 429) {
      run.state = 'rejected';
      run.reason = refusal(answer);
      await update(run);
      return true;
    }
    return false;
  }

  // The verdict of a run the board took.
  async function checkRun(run) {
    const answer = await request('GET', '/v1/runs/' + encodeURIComponent(run.id));
    // The same replay sent by another key first is that key's run, never this player's.
    if (answer.status === 200 && typeof answer.body === 'object' && answer.body.key &&
        answer.body.key !== run.key) {
      run.state = 'rejected';
      run.reason = 'the board holds this very run replay from another player (' +
                   (answer.body.name || answer.body.fingerprint || 'no name') + ')';
      await update(run);
      return true;
    }
    if (answer.status === 200 && typeof answer.body === 'object' &&
        answer.body.status !== 'pending') {
      run.state = answer.body.status === 'verified' ? 'verified' : 'rejected';
      run.reason = answer.body.reason || '';
      await update(run);
      return true;
    }
    return false;
  }

  // Sends what waits, and follows what is pending, until nothing does; a failure waits longer
  // each time (RETRY_FIRST_MS doubling up to RETRY_MOST_MS), and any new run, the browser
  // coming online or the player's retry starts it again at once.
  async function sender() {
    if (sending || board === null || board.answer !== 'yes') {
      return;
    }
    sending = true;
    try {
      for (;;) {
        if ((await loadKey()) === null) {
          break;
        }
        const runs = (await all('runs')).filter((r) => r.url === board.url);
        const open = runs.filter((r) => r.state === 'queued' || r.state === 'pending');
        if (open.length === 0) {
          break;
        }
        let failed = false;
        try {
          if (!(await sendName())) {
            failed = true;
          }
          for (const run of open) {
            if (failed) {
              break;
            }
            if (run.state === 'queued' && !(await sendRun(run))) {
              failed = true;
            } else if (run.state === 'pending') {
              await checkRun(run);
            }
          }
        } catch (e) {
          failed = true; // unreachable: down, offline, refused by the browser
        }
        let waitMs = STATUS_EVERY_MS;
        if (failed) {
          const queued = open.filter((r) => r.state === 'queued');
          for (const run of queued) {
            run.tries += 1;
            run.next = Date.now() + Math.min(RETRY_MOST_MS, RETRY_FIRST_MS * 2 ** (run.tries - 1));
            await update(run);
          }
          waitMs = queued.length > 0 ? Math.min(...queued.map((r) => r.next)) - Date.now()
                                     : RETRY_FIRST_MS;
        }
        showRuns();
        if (!failed && open.every((r) => r.state !== 'queued' && r.state !== 'pending')) {
          refreshPanel();
          continue;
        }
        await new Promise((resolve) => {
          const timer = setTimeout(resolve, Math.max(200, waitMs));
          wake = () => {
            clearTimeout(timer);
            resolve();
          };
        });
        wake = null;
      }
    } finally {
      sending = false;
      showRuns();
      refreshPanel();
    }
  }

  // ---------------------------------------------------------------- the panel
  const el = (id) => document.getElementById(id);
  let panelLevel = null;

  function element(tag, text, attributes) {
    const e = document.createElement(tag);
    if (text !== undefined && text !== null) {
      e.textContent = text;
    }
    Object.entries(attributes || {}).forEach(([name, value]) => e.setAttribute(name, value));
    return e;
  }

  // The page's address with these settings in place of its own watch, race and ZELTO_* ones.
  function pageLink(extra) {
    const params = new URLSearchParams();
    const here = new URLSearchParams(window.location.search);
    ['board', 'level', 'meta'].forEach((name) => {
      if (here.has(name)) {
        params.set(name, here.get(name));
      }
    });
    Object.entries(extra).forEach(([name, value]) => params.set(name, value));
    const query = params.toString();
    return window.location.pathname + (query ? '?' + query : '');
  }

  async function refreshPanel() {
    if (board === null || levels.length === 0) {
      return;
    }
    const level = levels.find((l) => l.slot === panelLevel) || levels[0];
    panelLevel = level.slot;
    const table = el('board-top');
    const caption = el('board-caption');
    let answer;
    try {
      answer = await request('GET', '/v1/boards/' + level.hash + '/' + rules + '?count=10');
    } catch (e) {
      caption.textContent = 'The board ' + board.host + ' cannot be reached (' + e.message + ').';
      return;
    }
    if (answer.status !== 200 || typeof answer.body !== 'object') {
      caption.textContent = 'The board answers ' + refusal(answer) + '.';
      return;
    }
    const entries = Array.isArray(answer.body.entries) ? answer.body.entries : [];
    caption.textContent = level.name + ': ' + (answer.body.total || 0) + ' verified run' +
                          (answer.body.total === 1 ? '' : 's') +
                          (level.shared ? ' (keyed by its content, ' +
                           level.hash.substring(0, 12) + '…)' : '');
    const body = table.tBodies[0];
    body.textContent = '';
    entries.forEach((entry) => {
      const row = element('tr');
      if (key !== null && entry.key === key.publicHex) {
        row.className = 'mine';
        // A key brought from elsewhere has its name on the board already.
        if (board.name === '' && entry.name) {
          board.name = entry.name;
          board.named = entry.name;
          keepBoard().then(showSettings);
        }
      }
      row.appendChild(element('td', String(entry.rank)));
      row.appendChild(element('td', entry.name || '(no name)'));
      row.appendChild(element('td', entry.fingerprint || '', {class: 'fingerprint'}));
      row.appendChild(element('td', showTime(entry.time_ms), {class: 'time'}));
      const links = element('td');
      const watch = element('a', 'watch', {href: pageLink({watch: entry.run}),
                                           'data-run': entry.run, class: 'watch'});
      links.appendChild(watch);
      if (!level.shared) {
        links.appendChild(document.createTextNode(' '));
        links.appendChild(element('a', 'race', {href: pageLink({race: entry.run}),
                                                'data-run': entry.run, class: 'race'}));
      }
      row.appendChild(links);
      body.appendChild(row);
    });
    if (entries.length === 0) {
      const row = element('tr');
      row.appendChild(element('td', 'No verified run yet.', {colspan: '5'}));
      body.appendChild(row);
    }
    table.hidden = false;
  }

  function runState(run) {
    if (run.state === 'queued') {
      return run.tries > 0 ? 'waiting for the board (retry ' +
        Math.max(0, Math.ceil((run.next - Date.now()) / 1000)) + ' s' +
        (run.problem ? ': ' + run.problem : '') + ')' : 'queued';
    }
    if (run.state === 'rejected') {
      return 'rejected: ' + (run.reason || 'no reason given');
    }
    return run.state;
  }

  async function showRuns() {
    if (board === null) {
      return;
    }
    const list = el('board-runs');
    const runs = (await all('runs')).filter((r) => r.url === board.url).reverse().slice(0, 10);
    list.textContent = '';
    runs.forEach((run) => {
      const level = levelOf(run.board.split('/')[0]);
      const item = element('li');
      item.dataset.state = run.state;
      item.textContent = (level ? level.name : run.board.substring(0, 12) + '…') + '  ' +
                         showTime(Math.floor(bitsFloat(run.time) * 1000)) + '  ' + runState(run);
      list.appendChild(item);
    });
    el('board-runs-none').hidden = runs.length > 0;
  }

  function showSettings() {
    if (board === null) {
      return;
    }
    el('board-where').textContent = board.host;
    if (document.activeElement !== el('board-new-name')) {
      el('board-new-name').value = board.name;
    }
    const answer = el('board-answer');
    answer.textContent = board.answer === 'yes' ? 'Your times are posted as ' + board.name + '.'
      : board.answer === 'no' ? 'Your times are not posted.' : 'You have not been asked yet.';
    el('board-optin').textContent = board.answer === 'yes' ? 'Stop posting' : 'Post my times';
    el('board-key').textContent = key !== null ? 'Your key: ' + key.fingerprint : 'No key yet.';
    const download = el('board-key-file');
    if (freshKeyFile !== null) {
      download.href = URL.createObjectURL(new Blob([freshKeyFile], {type: 'text/plain'}));
      download.hidden = false;
    } else {
      download.hidden = true;
    }
    el('board-name-refused').textContent = board.nameRefused
      ? 'The board refused the name: ' + board.nameRefused : '';
  }

  function validName(name) {
    return name.length > 0 && encoder.encode(name).length <= MAX_NAME_BYTES &&
           !/[\u0000-\u001f\u007f]/.test(name);
  }

  // The question, once per board, asked the first time a level is finished with it.
  function ask() {
    const dialog = el('board-ask');
    if (dialog.open) {
      return;
    }
    el('board-ask-board').textContent = board.host;
    el('board-ask-name').value = board.name || 'player';
    dialog.show();
  }

  async function answer(yes, name) {
    if (yes) {
      if (!validName(name)) {
        el('board-ask-problem').textContent = 'A name is 1 to ' + MAX_NAME_BYTES +
                                              ' bytes, no control characters.';
        return false;
      }
      if ((await loadKey()) === null) {
        await makeKey();
      }
      board.name = name;
      board.nameRefused = '';
    }
    board.answer = yes ? 'yes' : 'no';
    await keepBoard();
    showSettings();
    if (yes) {
      await scanning;
      scanMtime = -1;
      await scan();
      sender();
    }
    return true;
  }

  function wirePanel() {
    const panel = el('boards');
    panel.hidden = false;
    window.dispatchEvent(new Event('resize')); // the picture makes room for it
    const chooser = el('board-level');
    chooser.textContent = '';
    levels.forEach((level) => {
      chooser.appendChild(element('option', level.name, {value: String(level.slot)}));
    });
    chooser.addEventListener('change', () => {
      panelLevel = Number(chooser.value);
      refreshPanel();
    });
    el('board-ask-yes').addEventListener('click', async () => {
      let yes = false;
      try {
        yes = await answer(true, el('board-ask-name').value.trim());
      } catch (e) {
        // WebCrypto without Ed25519, or the page's storage refused
        el('board-ask-problem').textContent = 'No key can be made here: ' + e.message;
      }
      if (yes) {
        el('board-ask').close();
        el('canvas').focus(); // the keyboard back to the game
      }
    });
    el('board-ask-no').addEventListener('click', async () => {
      await answer(false, '');
      el('board-ask').close();
      el('canvas').focus();
    });
    el('board-optin').addEventListener('click', () => {
      if (board.answer === 'yes') {
        answer(false, '');
      } else {
        ask();
      }
    });
    el('board-rename').addEventListener('submit', async (event) => {
      event.preventDefault();
      const name = el('board-new-name').value.trim();
      if (!validName(name)) {
        el('board-name-refused').textContent = 'A name is 1 to ' + MAX_NAME_BYTES +
                                               ' bytes, no control characters.';
        return;
      }
      if ((await loadKey()) === null) {
        await makeKey();
      }
      board.name = name;
      board.nameRefused = '';
      await keepBoard();
      showSettings();
      if (board.answer === 'yes') {
        wakeSender();
        sender();
      }
    });
    el('board-import').addEventListener('change', async (event) => {
      const file = event.target.files[0];
      if (!file) {
        return;
      }
      try {
        await importKeyFile(await file.text());
        board.named = ''; // the name goes again, under this key
        await keepBoard();
        el('board-name-refused').textContent = '';
      } catch (e) {
        el('board-name-refused').textContent = 'Key file ' + file.name + ': ' + e.message;
      }
      showSettings();
      refreshPanel();
    });
    el('board-retry').addEventListener('click', async () => {
      for (const run of await all('runs')) {
        if (run.url === board.url && run.state === 'queued') {
          run.next = 0;
          await update(run);
        }
      }
      wakeSender();
      sender();
    });
    window.addEventListener('online', () => {
      wakeSender();
      sender();
    });
  }

  // The game has started: the panel, the save's watch and the sending begin.
  async function start() {
    if (board === null) {
      const url = await boardFound;
      if (url === null) {
        return;
      }
      await loadBoard(url);
    }
    if (levels.length === 0) {
      readLevels();
    }
    if (racing !== null && racing.level) {
      panelLevel = racing.level.slot;
    }
    if (watching !== null && watching.level) {
      panelLevel = watching.level.slot;
    }
    try {
      await loadKey();
    } catch (e) {
      status.text = 'The boards\' storage cannot be used: ' + e.message;
    }
    wirePanel();
    if (panelLevel !== null) {
      el('board-level').value = String(panelLevel);
    }
    showSettings();
    showRuns();
    refreshPanel();
    setInterval(refreshPanel, PANEL_EVERY_MS);
    if (pageConfig.saveData) {
      finishedSeen = saveBests(saveText()).reduce((sum, b) => sum + b.finished, 0);
      setInterval(() => {
        scan().catch((e) => console.error('boards: ' + e.message));
      }, SCAN_EVERY_MS);
    }
    sender();
  }

  // What the watched run came to: the page steps its frames at the screen's rate.
  async function watch(hostApi, say) {
    if (watching === null) {
      return;
    }
    const who = (watching.info.name || 'a player') + ' (' + (watching.info.fingerprint || '') +
                ')';
    say('Watching ' + who + '\'s ' + showTime(watching.info.time_ms) + ' on ' +
        watching.level.name + '.');
    for (;;) {
      await new Promise((resolve) => requestAnimationFrame(resolve));
      if ((await hostApi.step(1)) === null) {
        break;
      }
    }
    let played = '';
    try {
      played = window.Module.FS.readFile('/out/watched.run', {encoding: 'utf8'});
    } catch (e) {
      played = '';
    }
    const end = /^end (\d+)$/m.exec(played);
    watching.result = end && Number(end[1]) === watching.frames ? 'finished' : 'differs';
    say(watching.result === 'finished'
      ? 'The run reached its goal in its ' + watching.frames + ' frames, as recorded.'
      : 'The run played here did not reach its goal as recorded.');
  }

  return {
    readSettings: readSettings,
    beforeMain: beforeMain,
    start: start,
    watch: watch,
    // for the tests and the curious
    blake2b: blake2b,
    levelHash: levelHash,
    runScript: runScript,
    state: () => ({board: board, key: key && {publicHex: key.publicHex,
                                              fingerprint: key.fingerprint},
                   levels: levels.map((l) => ({slot: l.slot, hash: l.hash})),
                   watching: watching && {result: watching.result || null, frames: watching.frames,
                                          name: watching.info.name || ''},
                   racing: racing && {slot: racing.level ? racing.level.slot : null}}),
    runs: () => all('runs'),
    keyExtractable: async () => (await loadKey()) !== null && key.privateKey.extractable,
    scan: scan,
    refresh: refreshPanel,
    racing: () => racing !== null,
    watching: () => watching !== null,
  };
})();
