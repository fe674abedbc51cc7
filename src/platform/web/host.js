// The web console's side in the page's JavaScript, built into zelto.js ahead of the generated
// code (--pre-js): the blank's wait on animation frames, the canvas, WebAudio, the files set up
// before the game starts (the settings, the input files, the memory stick on the browser's
// storage) and what the page is told. The page (page.js) sets Module.zeltoConfig and
// Module.zeltoPage before it loads this.
//
// Module.zeltoConfig: {
//   env: {NAME: value},        the game's settings (ZELTO_*), as the environment of a program
//   files: [{path, bytes}],    written into the file system before the game starts
//   level: {bytes} | {missing: true} | null,   the shared level for slot 1
//   saveData: true | false,    ms0:/ on the browser's storage (IndexedDB); false: not mapped
// }
// Module.zeltoPage: {message(text, isError), ended(status), blank(frame), held(frame)}, each
// optional.
Module.zeltoHost = (function () {
  'use strict';
  const config = Module.zeltoConfig || {env: {}, files: [], level: null, saveData: false};
  const page = Module.zeltoPage || {};
  const SCREEN_WIDTH = 480;
  const SCREEN_HEIGHT = 272;
  const DISC = '/disc';
  const LEVEL_SLOT_1 = DISC + '/resources/levels/Level1.level';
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

  function wantsYield() {
    return (stepping && allowance === 0) || performance.now() - lastYield >= YIELD_EVERY_MS;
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

  // ------------------------------------------------------------ files and start-up
  let saveSyncing = null; // the copy under way: a promise of its end
  let saveAgain = false;

  // Copies the memory stick to the browser's storage, one copy at a time; a write meanwhile
  // makes one more. Resolves once what was written before the call is kept.
  function persistSaveData() {
    if (!config.saveData) {
      return Promise.resolve();
    }
    if (saveSyncing !== null) {
      saveAgain = true;
      return saveSyncing.then(() => (saveSyncing !== null ? saveSyncing : undefined));
    }
    saveSyncing = new Promise((resolve) => {
      FS.syncfs(false, (error) => {
        if (error) {
          say('zelto: the save data could not be kept in the browser\'s storage: ' + error, true);
        }
        saveSyncing = null;
        if (saveAgain) {
          saveAgain = false;
          persistSaveData().then(resolve);
        } else {
          resolve();
        }
      });
    });
    return saveSyncing;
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
    if (config.saveData) {
      makeFolders(STICK);
      FS.mount(IDBFS, {}, STICK);
      addRunDependency('zelto-save-data');
      FS.syncfs(true, (error) => {
        if (error) {
          say('zelto: the save data in the browser\'s storage could not be read: ' + error, true);
        }
        removeRunDependency('zelto-save-data');
      });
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
      if (config.level.missing) {
        try {
          FS.unlink(LEVEL_SLOT_1);
        } catch (e) {
          // not on the disc either
        }
      } else {
        FS.writeFile(LEVEL_SLOT_1, config.level.bytes);
      }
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
    decodeSounds(DISC).then(() => decodeSounds(STICK)).then(() => {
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
      drawPending();
      const waiters = heldWaiters;
      heldWaiters = [];
      waiters.forEach((resolve) => resolve(null));
      if (page.ended) {
        page.ended(status);
      }
    },
    persistSaveData: persistSaveData,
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
  };
})();
