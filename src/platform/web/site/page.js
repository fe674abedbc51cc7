// The page around the game: its settings from the page's address, the files they name, the
// canvas's size, fullscreen, the keyboard's focus, and what the player is told. The game itself
// is zelto.js (with its wasm) and the disc disc.js (with disc.data), loaded once this page has
// checked that the browser can run them.
//
// Settings, in the address (index.html?ZELTO_INPUT=run.txt&ZELTO_CLOCK=headless):
//   ZELTO_FRAMES, ZELTO_CLOCK_START, ZELTO_CLOCK (steady, headless), ZELTO_STEP (0, 1),
//     ZELTO_RECORD_VERSION: passed to the game as they are; the game says what is wrong with
//     a bad value;
//   ZELTO_INPUT, ZELTO_REPLAY: the address of an input script or a replay, fetched;
//   ZELTO_FRAME_HASHES, ZELTO_RECORD, ZELTO_AUDIO_LOG: a plain file name; the file is offered
//     for download when the game ends;
//   ZELTO_SCALE (1 to 16): the picture's scale; ZELTO_FRAME_TIMES=1: measure every frame;
//   level: the address of a level file, played as level 1 (the menu's first button);
//   meta: with level, the address of its metadata file (its name, hint and par), shown for it;
//   board: the address of a zelto-board service to post times to and show the boards of (the
//     page's own origin without it, when zelto-board serves the page); watch, race: a run of
//     that board (its id) to watch, or to race as the ghost (boards.js).
// A name not spelled as above, a setting given twice and an empty address are refused, as a bad
// value is. A fetch has FETCH_TIME_LIMIT_MS to bring its whole file; a file on another host
// needs that host to allow this page's origin (CORS).
(function () {
  'use strict';
  const PASSED = ['ZELTO_FRAMES', 'ZELTO_CLOCK_START', 'ZELTO_CLOCK', 'ZELTO_STEP',
                  'ZELTO_EXTRAS', 'ZELTO_PAUSE_ON_BLUR',
                  'ZELTO_RECORD_VERSION'];
  const FETCHED = ['ZELTO_INPUT', 'ZELTO_REPLAY'];
  const OUTPUTS = ['ZELTO_FRAME_HASHES', 'ZELTO_RECORD', 'ZELTO_AUDIO_LOG'];
  const PAGE_ONLY = ['ZELTO_SCALE', 'ZELTO_FRAME_TIMES'];
  const MAX_SCALE = 16;
  // A fetched file larger than this is refused (a replay holds at most 64 MiB).
  const MAX_FETCH_BYTES = 64 * 1024 * 1024;
  const MAX_LEVEL_BYTES = 4 * 1024 * 1024;
  const MAX_META_BYTES = 64 * 1024; // a name, a hint and a par time
  const OUTPUT_NAME = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$/;
  // A fetch that has not brought its whole file by then is given up: a host that never answers,
  // or answers a byte at a time, does not leave the page loading for ever.
  const FETCH_TIME_LIMIT_MS = 20000;

  const screen = document.getElementById('screen');
  const canvas = document.getElementById('canvas');
  const notice = document.getElementById('notice');
  const status = document.getElementById('status');
  const problems = document.getElementById('problems');
  const downloads = document.getElementById('downloads');
  const fullscreenButton = document.getElementById('fullscreen');

  // What the game printed, for the tests and for a player who wonders.
  const lines = [];
  let ended = null;
  let endedWaiters = [];
  let fixedScale = 0;
  let levelNote = ''; // what level 1 is, when the address shares one

  function problem(text) {
    problems.hidden = false;
    problems.textContent += (problems.textContent ? '\n' : '') + text;
  }

  function stop(text) {
    notice.textContent = '';
    problem(text);
    canvas.hidden = true;
    status.textContent = 'Zelto cannot run here.';
  }

  // ------------------------------------------------------------ the picture's size
  function fit() {
    const full = document.fullscreenElement === screen;
    let scale = fixedScale;
    if (scale === 0 || full) {
      // The boards' panel takes its place beside the picture on a wide window.
      const panel = document.getElementById('boards');
      const side = panel && !panel.hidden && window.innerWidth >= 1100 ? 400 : 0;
      const width = full ? window.innerWidth : Math.min(window.innerWidth - 32 - side, 960 * 2);
      const height = full ? window.innerHeight : window.innerHeight - 140;
      scale = Math.max(1, Math.floor(Math.min(width / 480, height / 272)));
    }
    canvas.style.width = 480 * scale + 'px';
    canvas.style.height = 272 * scale + 'px';
  }

  function toggleFullscreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (screen.requestFullscreen) {
      screen.requestFullscreen().then(() => canvas.focus()).catch((error) => {
        status.textContent = 'Fullscreen is not allowed here: ' + error.message;
      });
    }
  }

  window.addEventListener('resize', fit);
  document.addEventListener('fullscreenchange', fit);
  fullscreenButton.addEventListener('click', toggleFullscreen);
  window.addEventListener('keydown', (event) => {
    if (event.code === 'F11') {
      event.preventDefault();
      toggleFullscreen();
    }
  });
  // A click anywhere on the picture gives the game the keyboard.
  screen.addEventListener('mousedown', (event) => {
    event.preventDefault();
    canvas.focus();
  });
  canvas.addEventListener('focus', () => {
    if (notice.dataset.focus) {
      notice.textContent = '';
      delete notice.dataset.focus;
    }
  });
  canvas.addEventListener('blur', () => {
    if (ended === null && !notice.textContent) {
      notice.textContent = 'Click the game to play';
      notice.dataset.focus = '1';
    }
  });

  // ------------------------------------------------------------ settings
  function fileName(url) {
    const path = url.pathname.split('/').filter((part) => part !== '');
    const name = path.length > 0 ? decodeURIComponent(path[path.length - 1]) : 'file';
    return OUTPUT_NAME.test(name) ? name : 'file';
  }

  async function fetchBytes(what, address, limit) {
    if (address === '') {
      throw new Error(what + ' needs the address of a file, got nothing');
    }
    let url;
    try {
      url = new URL(address, window.location.href);
    } catch (e) {
      throw new Error(what + ': \'' + address + '\' is not an address');
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') {
      throw new Error(what + ': only http and https addresses are fetched, not \'' + address + '\'');
    }
    const own = url.origin === window.location.origin;
    const control = new AbortController();
    let timedOut = false;
    const timer = setTimeout(() => {
      timedOut = true;
      control.abort();
    }, FETCH_TIME_LIMIT_MS);
    const late = () => new Error(what + ': ' + url.href + ' did not arrive within ' +
                                 FETCH_TIME_LIMIT_MS / 1000 + ' s (the host does not answer, ' +
                                 'or answers too slowly)');
    try {
      let response;
      try {
        response = await fetch(url.href, {credentials: 'same-origin', cache: 'no-cache',
                                          signal: control.signal});
      } catch (e) {
        if (timedOut) {
          throw late();
        }
        // The browser tells no more than that: a host of another origin that does not allow
        // this page's reads fails the same way as one that cannot be reached.
        throw new Error(what + ': cannot fetch ' + url.href + ' (' + e.message + ')' +
                        (own ? '' : ': the host ' + url.origin + ' cannot be reached, or does ' +
                         'not allow this page\'s origin ' + window.location.origin +
                         ' to read its files (it must send Access-Control-Allow-Origin)'));
      }
      if (!response.ok) {
        const error = new Error(what + ': cannot fetch ' + url.href + ' (HTTP ' + response.status +
                                ')');
        error.missing = response.status === 404 || response.status === 410;
        throw error;
      }
      // Read piece by piece, so that a file far too large is refused without being held whole.
      const tooLarge = () => new Error(what + ': ' + url.href + ' is larger than ' + limit +
                                       ' bytes');
      if (Number(response.headers.get('content-length') || 0) > limit) {
        control.abort();
        throw tooLarge();
      }
      const reader = response.body.getReader();
      const pieces = [];
      let size = 0;
      for (;;) {
        let piece;
        try {
          piece = await reader.read();
        } catch (e) {
          throw timedOut ? late() : new Error(what + ': ' + url.href + ' broke off (' +
                                              e.message + ')');
        }
        if (piece.done) {
          break;
        }
        size += piece.value.length;
        if (size > limit) {
          reader.cancel().catch(() => {});
          throw tooLarge();
        }
        pieces.push(piece.value);
      }
      const bytes = new Uint8Array(size);
      let at = 0;
      pieces.forEach((piece) => {
        bytes.set(piece, at);
        at += piece.length;
      });
      return {url: url, bytes: bytes};
    } finally {
      clearTimeout(timer);
    }
  }

  async function readSettings(params) {
    const config = {env: {}, files: [], level: null, saveData: true, outputs: []};
    const known = PASSED.concat(FETCHED, OUTPUTS, PAGE_ONLY, ['level', 'meta', 'board', 'watch',
                                                              'race']);
    const seen = new Set();
    for (const [name] of params) {
      if (!known.includes(name)) {
        throw new Error(name + ' is not a setting of the web page (it takes ' +
                        known.join(', ') + ', spelled so)');
      }
      if (seen.has(name)) {
        throw new Error(name + ' is given more than once; give each setting once');
      }
      seen.add(name);
    }
    PASSED.forEach((name) => {
      if (params.has(name)) {
        config.env[name] = params.get(name);
      }
    });
    for (const name of FETCHED) {
      if (params.has(name)) {
        const got = await fetchBytes(name, params.get(name), MAX_FETCH_BYTES);
        const path = '/in/' + fileName(got.url);
        config.files.push({path: path, bytes: got.bytes});
        config.env[name] = path;
      }
    }
    OUTPUTS.forEach((name) => {
      if (params.has(name)) {
        const value = params.get(name);
        if (!OUTPUT_NAME.test(value) || value.endsWith('.part')) {
          throw new Error(name + ' must be a plain file name (letters, digits, . _ -), got \'' +
                          value + '\'');
        }
        config.env[name] = '/out/' + value;
        config.outputs.push(value);
      }
    });
    if (params.has('ZELTO_SCALE')) {
      const value = params.get('ZELTO_SCALE');
      const scale = /^[0-9]{1,2}$/.test(value) ? Number(value) : 0;
      if (scale < 1 || scale > MAX_SCALE) {
        throw new Error('ZELTO_SCALE must be a whole number from 1 to ' + MAX_SCALE + ', got \'' +
                        value + '\'');
      }
      fixedScale = scale;
    }
    if (params.has('ZELTO_FRAME_TIMES')) {
      config.env.ZELTO_FRAME_TIMES = params.get('ZELTO_FRAME_TIMES') === '1' ? '1' : '0';
    }
    if (params.get('level') === '') {
      throw new Error('level needs the address of a level file, got nothing');
    }
    if (params.has('level')) {
      try {
        const got = await fetchBytes('level', params.get('level'), MAX_LEVEL_BYTES);
        config.level = {bytes: got.bytes, url: got.url.href};
      } catch (error) {
        // The menu's first level is then no level at all, as a missing level file would be:
        // playing the disc's own level 1 instead would pass for the shared one.
        config.level = {missing: true};
        problem(error.message + '; level 1 cannot be played');
      }
    }
    if (params.has('meta') && !params.has('level')) {
      throw new Error('meta is the metadata of a shared level: give level too');
    }
    if (params.get('meta') === '') {
      throw new Error('meta needs the address of a level\'s metadata file, got nothing');
    }
    if (params.has('meta') && !config.level.missing) {
      try {
        const got = await fetchBytes('meta', params.get('meta'), MAX_META_BYTES);
        config.level.meta = got.bytes;
      } catch (error) {
        // The level still plays, as one shared without metadata: no name, hint nor par.
        problem(error.message + '; the shared level plays without its name');
      }
    }
    if (['board', 'watch', 'race'].some((name) => params.get(name) === '')) {
      throw new Error('board, watch and race need a value, got nothing');
    }
    await window.ZeltoBoards.readSettings(params, config);
    // The headless clock is zelto-headless's: nothing is saved, so every run is the same.
    if (config.env.ZELTO_CLOCK === 'headless') {
      config.saveData = false;
    }
    return config;
  }

  // ------------------------------------------------------------ the end
  function offerDownloads(names) {
    const FS = window.Module.FS;
    names.forEach((name) => {
      let bytes;
      try {
        bytes = FS.readFile('/out/' + name);
      } catch (e) {
        return; // never written, or left as .part by a run that did not end well
      }
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([bytes], {type: 'application/octet-stream'}));
      link.download = name;
      link.textContent = 'Download ' + name;
      downloads.appendChild(link);
      downloads.hidden = false;
    });
  }

  function loadScript(src) {
    return new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.async = false;
      script.onload = resolve;
      script.onerror = () => reject(new Error('cannot load ' + src));
      document.body.appendChild(script);
    });
  }

  async function start() {
    fit();
    if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
      stop('This browser cannot run WebAssembly, which Zelto needs. Try a current Firefox, ' +
           'Chrome, Edge or Safari (or turn WebAssembly back on).');
      return;
    }
    if (typeof AudioContext === 'undefined' && typeof webkitAudioContext === 'undefined') {
      problem('This browser has no WebAudio: the game runs silently.');
    }
    let config;
    try {
      config = await readSettings(new URLSearchParams(window.location.search));
    } catch (error) {
      stop(error.message);
      return;
    }
    window.Module = {
      canvas: canvas,
      zeltoConfig: config,
      zeltoPage: {
        message: (text, isError) => {
          lines.push(text);
          (isError ? console.error : console.log)(text);
          if (isError && /^(zelto|audio)/.test(text)) {
            problem(text);
          }
        },
        levelChecked: (refusal) => {
          if (refusal === null) {
            levelNote = 'Level 1 is the shared level ' + config.level.url + '.';
            status.textContent = levelNote;
          } else {
            problem('level: ' + config.level.url + ' is not a level file: ' + refusal +
                    '; level 1 cannot be played');
          }
        },
        beforeMain: () => {
          try {
            window.ZeltoBoards.beforeMain(window.Module.zeltoHost);
          } catch (error) {
            stop(error.message);
            return false;
          }
          setTimeout(() => {
            window.ZeltoBoards.start().catch((error) => problem('boards: ' + error.message));
            window.ZeltoBoards.watch(window.Module.zeltoHost, (text) => {
              status.textContent = text;
            }).catch((error) => problem('watch: ' + error.message));
          }, 0);
          return true;
        },
        ended: (code) => {
          ended = code;
          notice.textContent = code === 0 ? 'The game has ended' : 'The game has stopped (status ' + code + ')';
          status.textContent = (levelNote ? levelNote + ' ' : '') + 'Reload the page to play again.';
          offerDownloads(config.outputs);
          endedWaiters.forEach((resolve) => resolve(code));
          endedWaiters = [];
        },
      },
      onAbort: (what) => {
        stop('The game stopped on an error: ' + what);
      },
    };
    try {
      await loadScript('disc.js');
      await loadScript('zelto.js');
    } catch (error) {
      stop('Zelto could not be loaded (' + error.message + '). Serve this folder over http, ' +
           'not as a file.');
      return;
    }
    notice.textContent = '';
    canvas.focus();
  }

  // For the tests and for the curious, from the page's console.
  window.zelto = {
    lines: () => lines.slice(),
    ended: () => (ended !== null ? Promise.resolve(ended)
                                 : new Promise((resolve) => endedWaiters.push(resolve))),
    readOutput: (name) => window.Module.FS.readFile('/out/' + name, {encoding: 'utf8'}),
  };
  start();
})();
