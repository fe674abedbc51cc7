// The game's web page in a real browser (the system's Chromium, driven by puppeteer-core), checked
// against zelto-headless: every committed run shows the same frames; real keys and a faked game
// controller move the menu and start a level, and the canvas shows what headless captures; the
// chimes start where the audio log says and end; replays cross between the page and the
// desktop; a hidden page, a missing or garbage level and bad settings are ridden out.
//
//   node browser_tests.mjs --site DIR --headless PROGRAM --disc DIR --source DIR --work DIR
//                          [--node-headless ZELTO_HEADLESS_JS] [--only GROUP[,GROUP...]]
//                          [--match REGEX] [--bench] [--board ZELTO_BOARD] [--pictures DIR]
//
// Groups: frames, keys, chimes, replays, faults, page, save, boards (which needs --board: it
// starts that zelto-board on loopback, and writes its captures into --pictures when given);
// --match keeps the tests whose names match. --bench measures instead: the wasm game's
// frame times on every committed run, and the site's size gzipped. Prints one line per test and
// ends with "N passed, N failed"; exits 1 when any failed, 77 when the browser cannot start.
import {spawn, spawnSync} from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';

import puppeteer from 'puppeteer-core';

const SKIPPED = 77;
const SCALE = 2;
const WIDTH = 480;
const HEIGHT = 272;
const BLANK_MICROSECONDS = 16667;

// ------------------------------------------------------------------ arguments
function parseArguments(argv) {
  const options = {only: null, bench: false};
  for (let i = 0; i < argv.length; i++) {
    const name = argv[i];
    const value = () => {
      if (i + 1 >= argv.length) {
        throw new Error(name + ' needs a value');
      }
      return argv[++i];
    };
    if (name === '--site') options.site = path.resolve(value());
    else if (name === '--headless') options.headless = path.resolve(value());
    else if (name === '--disc') options.disc = path.resolve(value());
    else if (name === '--source') options.source = path.resolve(value());
    else if (name === '--work') options.work = path.resolve(value());
    else if (name === '--node-headless') options.nodeHeadless = path.resolve(value());
    else if (name === '--only') options.only = value().split(',');
    else if (name === '--match') options.match = new RegExp(value());
    else if (name === '--bench') options.bench = true;
    else if (name === '--board') options.board = path.resolve(value());
    else if (name === '--pictures') options.pictures = path.resolve(value());
    else throw new Error('unknown argument ' + name);
  }
  for (const needed of ['site', 'headless', 'disc', 'source', 'work']) {
    if (!options[needed]) {
      throw new Error('--' + needed + ' is needed');
    }
  }
  return options;
}

const options = parseArguments(process.argv.slice(2));
const FILES = path.join(options.work, 'files');
fs.rmSync(options.work, {recursive: true, force: true});
fs.mkdirSync(FILES, {recursive: true});

function committedRuns() {
  const runs = [];
  for (const folder of ['tests/runs', 'bench/runs']) {
    const dir = path.join(options.source, folder);
    fs.readdirSync(dir).filter((name) => name.endsWith('.txt')).sort((a, b) =>
      a.localeCompare(b, 'en', {numeric: true})).forEach((name) => {
      runs.push({name: path.basename(name, '.txt'), file: path.join(dir, name)});
    });
  }
  runs.forEach((run) => fs.copyFileSync(run.file, path.join(FILES, run.name + '.txt')));
  return runs;
}

function scriptFrames(file) {
  let frames = 0;
  for (const line of fs.readFileSync(file, 'utf8').split('\n')) {
    const text = line.replace(/#.*/, '').trim();
    if (text !== '') {
      frames += Number(text.split(/\s+/)[0]);
    }
  }
  return frames;
}

// ------------------------------------------------------------------ zelto-headless
function headless(env, what) {
  const result = spawnSync(options.headless, [], {
    env: Object.assign({PATH: process.env.PATH, ZELTO_UMD0: options.disc}, env),
    encoding: 'utf8',
    timeout: 120000,
  });
  if (result.error) {
    throw new Error('zelto-headless (' + what + '): ' + result.error.message);
  }
  return {status: result.status, stderr: result.stderr, stdout: result.stdout};
}

function headlessOrFail(env, what) {
  const result = headless(env, what);
  if (result.status !== 0) {
    throw new Error('zelto-headless (' + what + ') ended with status ' + result.status + ': ' +
                    result.stderr.trim());
  }
  return result;
}

// A disc of our own: the built one with level 1 replaced (null: removed).
function discWithLevel1(name, bytes) {
  const disc = path.join(options.work, 'disc-' + name);
  fs.cpSync(options.disc, disc, {recursive: true});
  const level = path.join(disc, 'resources', 'levels', 'Level1.level');
  if (bytes === null) {
    fs.rmSync(level);
  } else {
    fs.writeFileSync(level, bytes);
  }
  return disc;
}

// ------------------------------------------------------------------ PNG
function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// 8-bit RGB or RGBA, not interlaced: what libpng writes for captures and Chromium for
// screenshots. Returns {width, height, rgb: Uint8Array of width * height * 3}.
function decodePng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) {
    throw new Error('not a PNG');
  }
  let offset = 8;
  let width = 0;
  let height = 0;
  let channels = 0;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const depth = body[8];
      const colour = body[9];
      if (depth !== 8 || (colour !== 2 && colour !== 6) || body[12] !== 0) {
        throw new Error('PNG: only 8-bit RGB or RGBA without interlacing is read');
      }
      channels = colour === 2 ? 3 : 4;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; x++) {
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const upLeft = y > 0 && x >= channels ? pixels[(y - 1) * stride + x - channels] : 0;
      let value = line[x];
      if (filter === 1) value += left;
      else if (filter === 2) value += up;
      else if (filter === 3) value += (left + up) >> 1;
      else if (filter === 4) value += paeth(left, up, upLeft);
      pixels[y * stride + x] = value & 255;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  for (let i = 0; i < width * height; i++) {
    rgb[i * 3] = pixels[i * channels];
    rgb[i * 3 + 1] = pixels[i * channels + 1];
    rgb[i * 3 + 2] = pixels[i * channels + 2];
  }
  return {width: width, height: height, rgb: rgb};
}

// A screenshot of the canvas at SCALE against a headless capture: every screen pixel must be a
// SCALE x SCALE block of the capture's colour. Null when equal, else what differs.
function compareToCapture(shot, capture) {
  if (capture.width !== WIDTH || capture.height !== HEIGHT) {
    return 'the capture is ' + capture.width + ' x ' + capture.height;
  }
  if (shot.width !== WIDTH * SCALE || shot.height !== HEIGHT * SCALE) {
    return 'the screenshot is ' + shot.width + ' x ' + shot.height + ', expected ' +
           WIDTH * SCALE + ' x ' + HEIGHT * SCALE;
  }
  let differing = 0;
  let first = null;
  for (let y = 0; y < shot.height; y++) {
    for (let x = 0; x < shot.width; x++) {
      const s = (y * shot.width + x) * 3;
      const c = (Math.floor(y / SCALE) * WIDTH + Math.floor(x / SCALE)) * 3;
      for (let k = 0; k < 3; k++) {
        if (shot.rgb[s + k] !== capture.rgb[c + k]) {
          differing++;
          if (first === null) {
            first = 'screen pixel (' + Math.floor(x / SCALE) + ', ' + Math.floor(y / SCALE) +
                    ') is ' + Array.from(shot.rgb.subarray(s, s + 3)).join(',') + ', expected ' +
                    Array.from(capture.rgb.subarray(c, c + 3)).join(',');
          }
          break;
        }
      }
    }
  }
  return differing === 0 ? null : differing + ' pixels differ; the first: ' + first;
}

function samePicture(a, b) {
  return a.width === b.width && a.height === b.height && Buffer.compare(Buffer.from(a.rgb),
                                                                        Buffer.from(b.rgb)) === 0;
}

// ------------------------------------------------------------------ the site and the browser
const TYPES = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.mjs': 'text/javascript',
  '.css': 'text/css', '.wasm': 'application/wasm', '.data': 'application/octet-stream',
};

// The site at /, the tests' files at /files/; nothing outside those two folders.
function serve() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    let root = options.site;
    let rest = decodeURIComponent(url.pathname);
    if (rest.startsWith('/files/')) {
      root = FILES;
      rest = rest.substring('/files'.length);
    }
    const file = path.resolve(root, '.' + (rest.endsWith('/') ? rest + 'index.html' : rest));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404, {'content-type': 'text/plain'});
      response.end('not found');
      return;
    }
    const headers = {'content-type': TYPES[path.extname(file)] || 'application/octet-stream',
                     'cache-control': 'no-store'};
    if (options.bench) {
      // Cross-origin isolated, Chromium's performance.now() counts in steps of 5 us instead of
      // 100 us, finer than a frame's work. The benchmark alone: the game needs no such headers.
      headers['cross-origin-opener-policy'] = 'same-origin';
      headers['cross-origin-embedder-policy'] = 'require-corp';
    }
    response.writeHead(200, headers);
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function launchBrowser() {
  const executable = process.env.ZELTO_CHROMIUM || '/usr/bin/chromium';
  const args = ['--headless', '--no-first-run', '--disable-gpu', '--disable-background-networking',
                '--disable-component-update', '--disable-sync', '--force-color-profile=srgb'];
  if (typeof process.getuid === 'function' && process.getuid() === 0) {
    args.push('--no-sandbox'); // Chromium's sandbox refuses to run as root
  }
  return puppeteer.launch({
    executablePath: executable,
    headless: true,
    args: args,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'zelto-chromium-')),
    protocolTimeout: 180000,
  });
}

let browser = null;
let origin = '';

// A new tab on the page with the settings; before runs in the page before its scripts.
async function openPage(query, before, context, at) {
  const page = await (context || browser).newPage();
  await page.setViewport({width: 1200, height: 800, deviceScaleFactor: 1});
  page.zeltoErrors = [];
  page.on('pageerror', (error) => page.zeltoErrors.push(error.message));
  if (before) {
    await page.evaluateOnNewDocument(before);
  }
  await page.goto((at || origin) + '/index.html' + query, {waitUntil: 'load'});
  return page;
}

async function gameStarted(page) {
  // Polled by time: a page behind another runs no animation frames.
  await page.waitForFunction(() => window.Module && window.Module.zeltoHost &&
                                    window.Module.zeltoHost.isStarted(),
                             {polling: 50, timeout: 60000});
}

async function gameEnded(page, timeout) {
  const status = await Promise.race([
    page.evaluate(() => window.zelto.ended()),
    new Promise((resolve) => setTimeout(() => resolve('timeout'), timeout || 120000)),
  ]);
  if (status === 'timeout') {
    throw new Error('the game did not end in time; it printed: ' + (await lines(page)).join(' | '));
  }
  return status;
}

async function lines(page) {
  return page.evaluate(() => (window.zelto ? window.zelto.lines() : []));
}

async function output(page, name) {
  return page.evaluate((file) => window.zelto.readOutput(file), name);
}

function host(page, call, ...args) {
  return page.evaluate((name, values) => window.Module.zeltoHost[name](...values), call, args);
}

async function problems(page) {
  return page.evaluate(() => document.getElementById('problems').textContent);
}

async function canvasShot(page) {
  const canvas = await page.$('#canvas');
  return decodePng(Buffer.from(await canvas.screenshot({type: 'png'})));
}

function noPageErrors(page) {
  if (page.zeltoErrors.length > 0) {
    throw new Error('the page threw: ' + page.zeltoErrors.join(' | '));
  }
}

// ------------------------------------------------------------------ the tests
const tests = [];
function test(group, name, body) {
  tests.push({group: group, name: group + ': ' + name, body: body});
}

function compareHashes(expectedText, gotText) {
  const expected = expectedText.split('\n');
  const got = gotText.split('\n');
  if (expected[0] !== got[0]) {
    return 'the first line is \'' + got[0] + '\', expected \'' + expected[0] + '\'';
  }
  let differing = 0;
  let first = 0;
  const count = Math.min(expected.length, got.length);
  for (let i = 1; i < count; i++) {
    if (expected[i] !== got[i]) {
      differing++;
      if (first === 0) {
        first = i;
      }
    }
  }
  if (differing > 0) {
    return differing + ' of ' + (expected.length - 2) + ' frames differ, the first frame ' + first +
           ' (expected ' + expected[first] + ', got ' + got[first] + ')';
  }
  if (expected.length !== got.length) {
    return 'the page showed ' + (got.length - 2) + ' frames, expected ' + (expected.length - 2);
  }
  return null;
}

// The page's frame hashes of a headless-clock run against zelto-headless's.
async function sameFramesAsHeadless(query, headlessEnv, what, check) {
  const expectedFile = path.join(options.work, what.replace(/\W+/g, '_') + '.hashes');
  headlessOrFail(Object.assign({ZELTO_FRAME_HASHES: expectedFile}, headlessEnv), what);
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_FRAME_HASHES=hashes.txt' + query);
  try {
    const status = await gameEnded(page);
    if (status !== 0) {
      throw new Error('the page\'s game ended with status ' + status + ': ' +
                      (await lines(page)).join(' | '));
    }
    const difference = compareHashes(fs.readFileSync(expectedFile, 'utf8'),
                                     await output(page, 'hashes.txt'));
    if (difference !== null) {
      throw new Error(difference);
    }
    if (check) {
      await check(page);
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
}

const runs = committedRuns();
for (const run of runs) {
  test('frames', run.name + ' shows the frames of zelto-headless', async () => {
    await sameFramesAsHeadless('&ZELTO_INPUT=/files/' + run.name + '.txt',
                               {ZELTO_INPUT: run.file}, run.name);
  });
}

// The same wasm game without the page: zelto-headless built by em++, run by node on this
// machine's files.
if (options.nodeHeadless) {
  test('frames', 'Level14 in zelto-headless.js under node shows the frames of zelto-headless',
       async () => {
    const run = runs.find((r) => r.name === 'Level14');
    const expected = path.join(options.work, 'node-expected.hashes');
    const got = path.join(options.work, 'node-got.hashes');
    headlessOrFail({ZELTO_INPUT: run.file, ZELTO_FRAME_HASHES: expected}, 'node expected');
    const result = spawnSync(process.execPath, ['--no-experimental-fetch', options.nodeHeadless], {
      env: {PATH: process.env.PATH, ZELTO_UMD0: options.disc, ZELTO_INPUT: run.file,
            ZELTO_FRAME_HASHES: got},
      encoding: 'utf8', timeout: 120000});
    if (result.status !== 0) {
      throw new Error('zelto-headless.js ended with status ' + result.status + ': ' +
                      (result.stderr || '') + (result.error ? result.error.message : ''));
    }
    const difference = compareHashes(fs.readFileSync(expected, 'utf8'), fs.readFileSync(got, 'utf8'));
    if (difference !== null) {
      throw new Error(difference);
    }
  });
}

// Drives the page held at its blanks (ZELTO_STEP) and writes down, as an input script, what
// the game's pad saw: a change made while the game is held at frame f (it has shown f frames
// and read the pad of frame f + 1) is first read by frame f + 2.
class Driver {
  constructor(page) {
    this.page = page;
    this.frame = 0;
    this.held = 0;          // buttons down now
    this.changes = [];      // {frame, held, taps}
  }
  async step(count) {
    const frame = await host(this.page, 'step', count);
    if (frame === null) {
      throw new Error('the game ended while it was driven');
    }
    this.frame = frame;
  }
  note(held, taps) {
    this.held = held;
    const frame = this.frame + 2;
    const last = this.changes[this.changes.length - 1];
    if (last && last.frame === frame) {
      last.held = held;
      last.taps = last.taps.concat(taps);
    } else {
      this.changes.push({frame: frame, held: held, taps: taps});
    }
  }
  // The input script of everything up to frame `until`.
  script(until) {
    const lines = [];
    let at = 1;
    let held = [];
    const name = (buttons) => (buttons.length === 0 ? '-' : buttons.join('+'));
    for (const change of this.changes) {
      if (change.frame > at) {
        lines.push((change.frame - at) + ' ' + name(held));
      }
      held = change.held.slice();
      const taps = change.taps.filter((button) => !held.includes(button)).map((b) => b + '!');
      lines.push('1 ' + name(held.concat(taps)));
      at = change.frame + 1;
    }
    if (until >= at) {
      lines.push((until - at + 1) + ' ' + name(held));
    }
    return lines.join('\n') + '\n';
  }
}

// Takes what headless shows at the frames asked for, playing the script; returns PNGs by frame.
function headlessCaptures(script, frames, what, env) {
  const dir = path.join(options.work, what);
  fs.mkdirSync(dir, {recursive: true});
  const scriptFile = path.join(dir, 'input.txt');
  fs.writeFileSync(scriptFile, script);
  headlessOrFail(Object.assign({ZELTO_INPUT: scriptFile, ZELTO_CAPTURE: dir,
                                ZELTO_CAPTURE_FRAMES: frames.join(',')}, env || {}), what);
  const captures = {};
  for (const frame of frames) {
    captures[frame] = decodePng(fs.readFileSync(path.join(dir, 'frame_' +
                                                 String(frame).padStart(6, '0') + '.png')));
  }
  return captures;
}

function checkShots(shots, captures, script) {
  for (const frame of Object.keys(shots)) {
    const difference = compareToCapture(shots[frame], captures[frame]);
    if (difference !== null) {
      throw new Error('frame ' + frame + ': the canvas is not zelto-headless\'s capture: ' +
                      difference + '\ninput script:\n' + script);
    }
  }
}

test('keys', 'real keys move the menu and start a level; the canvas is zelto-headless\'s picture',
     async () => {
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_SCALE=' + SCALE);
  try {
    await gameStarted(page);
    await page.click('#canvas');
    const driver = new Driver(page);
    await driver.step(20);
    const shots = {};
    shots[driver.frame] = await canvasShot(page);
    const menu = driver.frame;
    // The right arrow held for three frames, then let go: the highlight moves one button on.
    await page.keyboard.down('ArrowRight');
    driver.note(['RIGHT'], []);
    await driver.step(3);
    await page.keyboard.up('ArrowRight');
    driver.note([], []);
    await driver.step(5);
    shots[driver.frame] = await canvasShot(page);
    const moved = driver.frame;
    // Z pressed and let go while the game is held: a press between two reads is still seen.
    await page.keyboard.press('KeyZ');
    driver.note([], ['CROSS']);
    await driver.step(40);
    shots[driver.frame] = await canvasShot(page);
    const playing = driver.frame;
    // Run right, jumping, for a moment: the level goes on under the keyboard.
    await page.keyboard.down('ArrowRight');
    driver.note(['RIGHT'], []);
    await driver.step(10);
    await page.keyboard.down('KeyZ');
    driver.note(['RIGHT', 'CROSS'], []);
    await driver.step(12);
    await page.keyboard.up('KeyZ');
    await page.keyboard.up('ArrowRight');
    driver.note([], []);
    await driver.step(6);
    shots[driver.frame] = await canvasShot(page);
    const script = driver.script(driver.frame);
    const captures = headlessCaptures(script, Object.keys(shots).map(Number), 'keys');
    if (samePicture(shots[menu], shots[moved])) {
      throw new Error('the right arrow did not move the menu\'s highlight');
    }
    if (samePicture(shots[moved], shots[playing])) {
      throw new Error('Z did not start the level');
    }
    checkShots(shots, captures, script);
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('keys', 'G shows and hides the ghost, as the note button does in zelto-headless', async () => {
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_EXTRAS=1&ZELTO_SCALE=' +
                              SCALE);
  try {
    await gameStarted(page);
    await page.click('#canvas');
    const driver = new Driver(page);
    await driver.step(20);
    await page.keyboard.press('KeyZ');
    driver.note([], ['CROSS']);
    await driver.step(60); // the par ghost is off at the start, beside the character
    await page.keyboard.press('KeyG');
    driver.note([], ['NOTE']);
    await driver.step(4);
    const shots = {};
    shots[driver.frame] = await canvasShot(page);
    const script = driver.script(driver.frame);
    const captures = headlessCaptures(script, [driver.frame], 'ghost_key', {ZELTO_EXTRAS: '1'});
    const unpressed = headlessCaptures(script.replace(/\+?NOTE/, '').replace(/^1 !$/m, '1 -'),
                                       [driver.frame], 'ghost_key_unpressed', {ZELTO_EXTRAS: '1'});
    if (samePicture(captures[driver.frame], unpressed[driver.frame])) {
      throw new Error('the note button changes nothing at frame ' + driver.frame +
                      ' in zelto-headless: no ghost to hide there\ninput script:\n' + script);
    }
    checkShots(shots, captures, script);
    const controls = await page.evaluate(() => document.getElementById('controls').textContent);
    if (!/G\s*with the extras: show or hide the ghost/.test(controls)) {
      throw new Error('the controls table has no row for G: ' + controls);
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('keys', 'the canvas takes the keyboard on a click; keys elsewhere are not the game\'s',
     async () => {
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1');
  try {
    await gameStarted(page);
    await page.click('h1');
    const focused = () => page.evaluate(() => document.activeElement &&
                                               document.activeElement.id === 'canvas');
    if (await focused()) {
      throw new Error('the canvas kept the focus after a click elsewhere');
    }
    await host(page, 'step', 20);
    const before = await canvasShot(page);
    await page.keyboard.press('ArrowRight');
    await host(page, 'step', 5);
    if (!samePicture(before, await canvasShot(page))) {
      throw new Error('a key pressed outside the game moved the menu');
    }
    const notice = await page.evaluate(() => document.getElementById('notice').textContent);
    if (!/Click the game/.test(notice)) {
      throw new Error('no "Click the game to play" notice without the focus, got \'' + notice + '\'');
    }
    await page.click('#canvas');
    if (!(await focused())) {
      throw new Error('a click on the canvas did not give it the keyboard');
    }
    await page.keyboard.press('ArrowRight');
    await host(page, 'step', 5);
    if (samePicture(before, await canvasShot(page))) {
      throw new Error('a key pressed after the click did not move the menu');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

function audioLines(text, kinds) {
  return text.split('\n').filter((line) => line !== '').map((line) => line.split(' '))
    .filter((words) => kinds.includes(words[1]))
    .map((words) => ({frame: Number(words[0]), kind: words[1], voice: Number(words[2]),
                      file: words[3]}));
}

test('chimes', 'a run\'s chimes start on the frames and voices of ZELTO_AUDIO_LOG, and end',
     async () => {
  const run = runs.find((r) => r.name === 'Level3');
  const frames = scriptFrames(run.file);
  const expectedFile = path.join(options.work, 'chimes.log');
  headlessOrFail({ZELTO_INPUT: run.file, ZELTO_AUDIO_LOG: expectedFile}, 'chimes');
  const expected = audioLines(fs.readFileSync(expectedFile, 'utf8'), ['play', 'stop']);
  if (expected.filter((line) => line.kind === 'play').length === 0) {
    throw new Error(run.name + ' plays no chime in zelto-headless');
  }
  // After the run the game stays in the menu, so that the last chimes have time to end.
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_AUDIO_LOG=audio.log' +
                              '&ZELTO_INPUT=/files/' + run.name + '.txt&ZELTO_FRAMES=4000000000');
  try {
    await gameStarted(page);
    await page.click('#canvas'); // the browser's rule: sound starts after a click or a key
    await page.waitForFunction(() => window.Module.zeltoHost.audioState() === 'running',
                               {timeout: 10000});
    await host(page, 'release');
    await page.waitForFunction((until) => window.Module.zeltoHost.frame() > until,
                               {timeout: 60000}, frames);
    // Every voice's last play must reach its end in the game's frame, in a few seconds.
    const ended = async () => {
      const log = audioLines(await output(page, 'audio.log'), ['play', 'stop', 'end']);
      const last = {};
      log.forEach((line) => {
        last[line.voice] = line;
      });
      return Object.values(last).every((line) => line.kind !== 'play');
    };
    const deadline = Date.now() + 20000;
    while (!(await ended())) {
      if (Date.now() > deadline) {
        throw new Error('chimes did not end within 20 s: ' + await output(page, 'audio.log'));
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await host(page, 'quit');
    const status = await gameEnded(page);
    if (status !== 0) {
      throw new Error('the game ended with status ' + status);
    }
    const log = audioLines(await output(page, 'audio.log'), ['play', 'stop', 'end']);
    const during = log.filter((line) => line.frame <= frames && line.kind !== 'end');
    const show = (list) => list.map((l) => l.frame + ' ' + l.kind + ' ' + l.voice).join(', ');
    if (show(during) !== show(expected)) {
      throw new Error('the page\'s kit played ' + show(during) + '; zelto-headless ' + show(expected));
    }
    const starts = (await host(page, 'audioStarts')).filter((start) => start.frame <= frames);
    const plays = expected.filter((line) => line.kind === 'play');
    const started = starts.map((s) => s.frame + ' ' + s.voice + ' ' + path.basename(s.path)).join(', ');
    const wanted = plays.map((p) => p.frame + ' ' + p.voice + ' ' + path.basename(p.file)).join(', ');
    if (started !== wanted) {
      throw new Error('WebAudio started ' + started + '; zelto-headless played ' + wanted);
    }
    if (!log.some((line) => line.kind === 'end')) {
      throw new Error('no chime ended in the game\'s frame');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

async function downloadOutput(page, name) {
  const dir = path.join(options.work, 'downloads');
  fs.mkdirSync(dir, {recursive: true});
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: dir});
  const link = await page.waitForSelector('#downloads a[download="' + name + '"]', {timeout: 10000});
  await link.click();
  const file = path.join(dir, name);
  const deadline = Date.now() + 15000;
  while (!fs.existsSync(file)) {
    if (Date.now() > deadline) {
      throw new Error('the page\'s download of ' + name + ' did not arrive');
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  return file;
}

function verifiesInHeadless(file) {
  const result = headless({ZELTO_REPLAY: file}, 'replay ' + path.basename(file));
  if (result.status !== 0 || !/replay verified: \d+ frames/.test(result.stderr)) {
    throw new Error('zelto-headless did not verify the page\'s replay (status ' + result.status +
                    '): ' + result.stderr.trim());
  }
  return result.stderr.match(/replay verified: (\d+) frames/)[1];
}

test('replays', 'a replay recorded in the page, downloaded, verifies in zelto-headless', async () => {
  const run = runs.find((r) => r.name === 'Level4');
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_RECORD=run.replay&ZELTO_INPUT=/files/' +
                              run.name + '.txt');
  try {
    if (await gameEnded(page) !== 0) {
      throw new Error('the recording game ended with status ' + await page.evaluate(() => 1));
    }
    const frames = verifiesInHeadless(await downloadOutput(page, 'run.replay'));
    if (Number(frames) !== scriptFrames(run.file)) {
      throw new Error('the replay holds ' + frames + ' frames, expected ' + scriptFrames(run.file));
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('replays', 'a replay recorded at 60 Hz in the page verifies in zelto-headless', async () => {
  const page = await openPage('?ZELTO_RECORD=steady.replay&ZELTO_FRAMES=150&ZELTO_INPUT=/files/' +
                              'Level2.txt');
  try {
    if (await gameEnded(page, 60000) !== 0) {
      throw new Error('the recording game did not end well: ' + (await lines(page)).join(' | '));
    }
    const file = path.join(options.work, 'steady.replay');
    fs.writeFileSync(file, await output(page, 'steady.replay'));
    if (!/^start clock steady$/m.test(fs.readFileSync(file, 'utf8'))) {
      throw new Error('the replay does not say it was recorded on the steady clock');
    }
    verifiesInHeadless(file);
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('replays', 'a replay recorded by zelto-headless verifies in the page', async () => {
  const run = runs.find((r) => r.name === 'Level6');
  const file = path.join(FILES, 'native.replay');
  headlessOrFail({ZELTO_INPUT: run.file, ZELTO_RECORD: file}, 'record');
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_REPLAY=/files/native.replay');
  try {
    const status = await gameEnded(page);
    const said = (await lines(page)).join(' | ');
    if (status !== 0 || !/replay verified: \d+ frames/.test(said)) {
      throw new Error('the page did not verify the replay (status ' + status + '): ' + said);
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('replays', 'a replay whose frame differs is refused in the page, naming the frame', async () => {
  const text = fs.readFileSync(path.join(FILES, 'native.replay'), 'utf8').split('\n');
  // The hash of the fifth frame line, one digit changed.
  let changed = 0;
  for (let i = 0; i < text.length && changed < 5; i++) {
    if (/^\d+ [0-9a-f]{16} /.test(text[i]) && ++changed === 5) {
      const words = text[i].split(' ');
      words[1] = words[1].substring(0, 15) + (words[1][15] === '0' ? '1' : '0');
      text[i] = words.join(' ');
    }
  }
  fs.writeFileSync(path.join(FILES, 'changed.replay'), text.join('\n'));
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_REPLAY=/files/changed.replay');
  try {
    const status = await gameEnded(page);
    const said = (await lines(page)).join(' | ');
    if (status !== 1 || !/replay: frame \d+ differs \(expected [0-9a-f]{16}, got [0-9a-f]{16}\)/.test(said)) {
      throw new Error('expected status 1 and "replay: frame N differs", got status ' + status +
                      ': ' + said);
    }
  } finally {
    await page.close();
  }
});

// Level 1 started by the script, then played on at 60 Hz with nothing held; the page hidden
// behind another tab for 3 s. The readings start once the page is hidden: opening the other
// tab takes the browser a while, more on a busy machine, and the page plays on until then. A
// machine too busy for 60 Hz makes the clock jump by itself (more than 4 blanks late): that is
// retried once.
async function hiddenPageKeepsTheClock() {
  fs.writeFileSync(path.join(FILES, 'start.txt'), '20 -\n1 CROSS!\n30 -\n');
  const page = await openPage('?ZELTO_INPUT=/files/start.txt');
  try {
    await gameStarted(page);
    await page.waitForFunction(() => window.Module.zeltoHost.frame() > 60, {timeout: 30000});
    const reading = () => page.evaluate(() => ({frame: window.Module.zeltoHost.frame(),
                                                clock: window.Module.zeltoHost.clock()}));
    const other = await browser.newPage();
    await other.bringToFront();
    // Polled by time: a hidden page runs no animation frames.
    await page.waitForFunction(() => document.visibilityState === 'hidden',
                               {polling: 50, timeout: 10000}).catch(() => {});
    const hidden = await page.evaluate(() => document.visibilityState);
    const before = await reading();
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const whileHidden = await reading();
    await page.bringToFront();
    await other.close();
    await page.waitForFunction((frame) => window.Module.zeltoHost.frame() > frame + 10,
                               {timeout: 10000}, whileHidden.frame);
    const after = await reading();
    if (hidden !== 'hidden') {
      throw new Error('the browser did not hide the page (it is ' + hidden + ')');
    }
    if (whileHidden.frame - before.frame > 2) {
      throw new Error((whileHidden.frame - before.frame) + ' frames ran while the page was hidden');
    }
    const blanks = after.frame - before.frame;
    const advanced = (after.clock - before.clock) >>> 0;
    if (advanced !== blanks * BLANK_MICROSECONDS) {
      throw new Error('over ' + blanks + ' blanks around the absence the clock advanced ' +
                      advanced + ' µs, expected ' + blanks * BLANK_MICROSECONDS + '; the page ' +
                      'said: ' + (await lines(page)).join(' | '));
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
}

test('faults', 'a page hidden for 3 s leaves the level clock where it was', async () => {
  try {
    await hiddenPageKeepsTheClock();
  } catch (error) {
    console.log('       (retried: ' + error.message + ')');
    await hiddenPageKeepsTheClock();
  }
});

// The level playing in the page, held at its blanks: whether the canvas changes over 30 blanks
// (a level being played does, its clock counting; a paused one stands still).
async function canvasMoves(page) {
  const before = await canvasShot(page);
  await host(page, 'step', 30);
  return !samePicture(before, await canvasShot(page));
}

// The player looking away: the canvas losing the keyboard's focus (another window, or a click
// elsewhere on the page), or the tab hidden behind another while the canvas keeps it (told
// as the browser tells it, visibilitychange with document.hidden, then shown again).
async function lookAway(page, how) {
  if (how === 'blur') {
    await page.click('h1');
    return;
  }
  await page.evaluate(() => {
    Object.defineProperty(document, 'hidden', {configurable: true, get: () => true});
    Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => 'hidden'});
    document.dispatchEvent(new Event('visibilitychange'));
    delete document.hidden;
    delete document.visibilityState;
    document.dispatchEvent(new Event('visibilitychange'));
  });
}

for (const [how, off] of [['blur', false], ['hidden', false], ['blur', true]]) {
  test('faults', (off ? 'with ZELTO_PAUSE_ON_BLUR=0 a level plays on when the canvas loses the ' +
                        'focus'
                      : (how === 'blur' ? 'the canvas losing the focus'
                                        : 'the tab hidden') +
                        ' pauses a level being played (not the menu, not a paused level); its ' +
                        'replay verifies'), async () => {
    const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_EXTRAS=1' +
                                '&ZELTO_RECORD=blur.replay' + (off ? '&ZELTO_PAUSE_ON_BLUR=0' : ''));
    try {
      await gameStarted(page);
      await page.click('#canvas');
      await host(page, 'step', 60);
      await lookAway(page, how); // in the menu
      await host(page, 'step', 60);
      await page.click('#canvas');
      await page.keyboard.press('KeyZ');
      await host(page, 'step', 20);
      await page.keyboard.down('ArrowRight');
      await host(page, 'step', 20);
      await page.keyboard.up('ArrowRight');
      if (!(await canvasMoves(page))) {
        throw new Error('the level does not run before the canvas loses the focus');
      }
      await lookAway(page, how);
      await host(page, 'step', 60);
      const moves = await canvasMoves(page);
      if (off) {
        if (!moves) {
          throw new Error('with ZELTO_PAUSE_ON_BLUR=0 the level paused when the canvas lost the focus');
        }
      } else {
        if (moves) {
          throw new Error('the level runs on after the canvas lost the focus');
        }
        await page.click('#canvas');
        await host(page, 'step', 60);
        if (await canvasMoves(page)) {
          throw new Error('the level runs again once the canvas has the focus back, before Enter');
        }
        await page.keyboard.press('Enter');
        await host(page, 'step', 60);
        if (!(await canvasMoves(page))) {
          throw new Error('Enter did not resume the level paused by the focus\'s loss');
        }
        await page.keyboard.press('Enter');
        await host(page, 'step', 60);
        await lookAway(page, how);
        await host(page, 'step', 60);
        if (await canvasMoves(page)) {
          throw new Error('the focus\'s loss resumed a level paused with Enter');
        }
      }
      await host(page, 'quit');
      await host(page, 'release');
      const status = await gameEnded(page);
      if (status !== 0) {
        throw new Error('the game ended with status ' + status);
      }
      const text = await output(page, 'blur.replay');
      const file = path.join(options.work, 'blur.replay');
      fs.writeFileSync(file, text);
      verifiesInHeadless(file);
      // START as the pad gave it, in the replay's latch reads: the two Enters, and the one
      // press of the focus's loss in the level; none in the menu, none over a paused level.
      const starts = (text.match(/\bL[0-9a-f]+\/[0-9a-f]+\/[0-9a-f]+/g) || [])
        .filter((read) => (parseInt(read.substring(1).split('/')[0], 16) & 8) !== 0).length;
      if (starts !== (off ? 0 : 3)) {
        throw new Error('the replay holds ' + starts + ' START presses, expected ' + (off ? 0 : 3));
      }
      noPageErrors(page);
    } finally {
      await page.close();
    }
  });
}

test('faults', 'a game too slow for 60 Hz still lets the page answer', async () => {
  // Every frame made 25 ms long: each blank is due before the frame ends.
  const page = await openPage('', () => {
    let module;
    Object.defineProperty(window, 'Module', {
      configurable: true,
      get: () => module,
      set: (value) => {
        module = value;
        if (value && value.zeltoPage) {
          value.zeltoPage.blank = () => {
            const until = performance.now() + 25;
            while (performance.now() < until) {
              // a slow frame
            }
          };
        }
      },
    });
  });
  try {
    await gameStarted(page);
    const started = Date.now();
    const first = await host(page, 'frame');
    // A task of the page's own, and a key, come through while the game runs behind.
    const answered = await page.evaluate(() => new Promise((resolve) => {
      const asked = performance.now();
      setTimeout(() => resolve(performance.now() - asked), 0);
    }));
    await page.click('#canvas');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    const frames = (await host(page, 'frame')) - first;
    if (answered > 500) {
      throw new Error('the page took ' + Math.round(answered) + ' ms to run a task');
    }
    const seconds = (Date.now() - started) / 1000;
    if (frames < 10 || frames > 60 * seconds) {
      throw new Error(frames + ' frames in ' + seconds.toFixed(1) + ' s at 25 ms a frame');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

// Level 1 of the menu started, played a moment, and the menu again: the level file's slot.
const LEVEL1_SCRIPT = '20 -\n1 CROSS!\n60 RIGHT\n40 -\n';
for (const fault of [
  {name: 'a missing level file goes back to the menu', level: 'missing.level', bytes: null,
   says: /level: cannot fetch .*missing\.level \(HTTP 404\); level 1 cannot be played/},
  {name: 'a garbage level file goes back to the menu', level: 'garbage.level',
   bytes: Buffer.from(Array.from({length: 3000}, (_, i) => (i * 7919 + 13) & 255)),
   says: /level: .*garbage\.level is not a level file: at byte \d+: .+; level 1 cannot be played/,
   never: /Level 1 is the shared level/},
  {name: 'a shared level (?level=) plays in slot 1; its replay holds its hash', level: 'shared.level',
   bytes: 'Level2.level', says: /Level 1 is the shared level .*shared\.level/, record: true},
]) {
  test('faults', fault.name + ', as in zelto-headless', async () => {
    let bytes = fault.bytes;
    if (bytes === 'Level2.level') {
      bytes = fs.readFileSync(path.join(options.disc, 'resources', 'levels', 'Level2.level'));
    }
    if (bytes !== null) {
      fs.writeFileSync(path.join(FILES, fault.level), bytes);
    }
    fs.writeFileSync(path.join(FILES, 'level1.txt'), LEVEL1_SCRIPT);
    const disc = discWithLevel1(fault.level, bytes);
    await sameFramesAsHeadless(
      '&level=/files/' + fault.level + '&ZELTO_INPUT=/files/level1.txt' +
      (fault.record ? '&ZELTO_RECORD=shared.replay' : ''),
      {ZELTO_INPUT: path.join(FILES, 'level1.txt'), ZELTO_UMD0: disc}, fault.level,
      async (page) => {
        const said = await page.evaluate(() => document.getElementById('problems').textContent +
                                               ' ' + document.getElementById('status').textContent);
        if (!fault.says.test(said) || (fault.never && fault.never.test(said))) {
          throw new Error('expected the page to say ' + fault.says + (fault.never ? ' and not ' +
                          fault.never : '') + ', got \'' + said + '\'');
        }
        // The run's replay verifies where the shared level is level 1, and nowhere else.
        if (fault.record) {
          const file = path.join(options.work, 'shared.replay');
          fs.writeFileSync(file, await output(page, 'shared.replay'));
          const there = headless({ZELTO_REPLAY: file, ZELTO_UMD0: disc}, 'shared replay');
          const elsewhere = headless({ZELTO_REPLAY: file}, 'shared replay on the disc');
          if (there.status !== 0 || elsewhere.status === 0) {
            throw new Error('the shared level\'s replay ended with status ' + there.status +
                            ' on its level, ' + elsewhere.status + ' on the disc\'s: ' +
                            there.stderr.trim() + ' | ' + elsewhere.stderr.trim());
          }
        }
      });
  });
}

// A shared level with its metadata beside it (?meta=): the menu and the level show its name
// (the level's title in the tab is "Zelto — <name> — no best yet"); without ?meta= the page
// shows no name of it, and never the disc's level 1's.
async function sharedLevelShows(query) {
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_EXTRAS=1' + query);
  try {
    await gameStarted(page);
    await page.click('#canvas');
    await host(page, 'step', 20);
    const menu = await canvasShot(page);
    await page.keyboard.press('KeyZ');
    await host(page, 'step', 30);
    const title = await page.evaluate(() => document.title);
    noPageErrors(page);
    return {menu: menu, title: title, problems: await problems(page)};
  } finally {
    await page.close();
  }
}

test('faults', 'a shared level\'s metadata (?meta=) names it in the page', async () => {
  const bytes = fs.readFileSync(path.join(options.disc, 'resources', 'levels', 'Level2.level'));
  const meta = 'zelto-level-meta 1\nname Shared Crossing\nhint A level from a friend.\npar 9.5\n';
  fs.writeFileSync(path.join(FILES, 'named.level'), bytes);
  fs.writeFileSync(path.join(FILES, 'named.meta'), meta);
  const named = await sharedLevelShows('&level=/files/named.level&meta=/files/named.meta');
  const unnamed = await sharedLevelShows('&level=/files/named.level');
  if (named.title !== 'Zelto \u2014 Shared Crossing \u2014 no best yet') {
    throw new Error('the shared level with its metadata is titled \'' + named.title + '\'' +
                    (named.problems ? '; the page said: ' + named.problems : ''));
  }
  const level1 = fs.readFileSync(path.join(options.disc, 'resources', 'levels', 'Level1.meta'),
                                 'utf8').match(/^name (.*)$/m)[1];
  if (/Shared Crossing/.test(unnamed.title) || unnamed.title.includes(level1)) {
    throw new Error('without its metadata the shared level is titled \'' + unnamed.title + '\'');
  }
  if (samePicture(named.menu, unnamed.menu)) {
    throw new Error('the menu shows the same with and without the shared level\'s metadata');
  }
});

test('faults', 'a game controller plugged in and out while playing', async () => {
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_STEP=1&ZELTO_SCALE=' + SCALE, () => {
    // A controller of the test's own, in the standard mapping.
    window.fakePads = [];
    navigator.getGamepads = () => window.fakePads.slice();
    window.fakePad = (buttons) => {
      const pad = {id: 'Fake pad', index: 0, connected: true, mapping: 'standard',
                   timestamp: performance.now(), axes: [0, 0, 0, 0], buttons: []};
      for (let i = 0; i < 17; i++) {
        const down = buttons.includes(i);
        pad.buttons.push({pressed: down, touched: down, value: down ? 1 : 0});
      }
      return pad;
    };
    window.plug = (buttons) => {
      const first = window.fakePads.length === 0;
      window.fakePads = [window.fakePad(buttons)];
      if (first) {
        const event = new Event('gamepadconnected');
        Object.defineProperty(event, 'gamepad', {value: window.fakePads[0]});
        window.dispatchEvent(event);
      }
    };
    window.unplug = () => {
      const gone = window.fakePads[0];
      window.fakePads = [];
      const event = new Event('gamepaddisconnected');
      Object.defineProperty(event, 'gamepad', {value: Object.assign({}, gone, {connected: false})});
      window.dispatchEvent(event);
    };
  });
  try {
    await gameStarted(page);
    const driver = new Driver(page);
    const pad = (buttons, names) => {
      driver.note(names, []);
      return page.evaluate((b) => window.plug(b), buttons);
    };
    await driver.step(20);
    const shots = {};
    await pad([], []); // plugged in, nothing held
    await driver.step(2);
    await pad([15], ['RIGHT']); // d-pad right
    await driver.step(2);
    await pad([], []);
    await driver.step(4);
    await pad([0], ['CROSS']); // south
    await driver.step(2);
    await pad([], []);
    await driver.step(30);
    shots[driver.frame] = await canvasShot(page);
    await pad([15, 0], ['RIGHT', 'CROSS']);
    await driver.step(8);
    // Pulled out with right and south held: they are let go.
    await page.evaluate(() => window.unplug());
    driver.note([], []);
    await driver.step(20);
    shots[driver.frame] = await canvasShot(page);
    const script = driver.script(driver.frame);
    const captures = headlessCaptures(script, Object.keys(shots).map(Number), 'gamepad');
    checkShots(shots, captures, script);
    const said = (await lines(page)).join(' | ');
    if (!/game controller 0 connected: Fake pad \(standard mapping\)/.test(said) ||
        !/game controller 0 disconnected/.test(said)) {
      throw new Error('the page did not say the controller came and went: ' + said);
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('page', 'the title, the controls table and a crisp canvas scaled by a whole number',
     async () => {
  const page = await openPage('');
  try {
    await gameStarted(page);
    const seen = await page.evaluate(() => ({
      title: document.title,
      heading: document.querySelector('h1').textContent,
      controls: Array.from(document.querySelectorAll('#controls td')).map((td) => td.textContent),
      rendering: getComputedStyle(document.getElementById('canvas')).imageRendering,
      width: document.getElementById('canvas').getBoundingClientRect().width,
      height: document.getElementById('canvas').getBoundingClientRect().height,
    }));
    if (seen.title !== 'Zelto' || seen.heading !== 'Zelto') {
      throw new Error('the title is \'' + seen.title + '\' / \'' + seen.heading + '\'');
    }
    for (const key of ['arrow keys', 'Z', 'A', 'X', 'Q', 'Enter', 'F11']) {
      if (!seen.controls.includes(key)) {
        throw new Error('the controls table has no row for ' + key);
      }
    }
    if (seen.rendering !== 'pixelated' && seen.rendering !== 'crisp-edges') {
      throw new Error('the canvas is drawn ' + seen.rendering + ', not pixelated');
    }
    const scale = seen.width / WIDTH;
    if (scale < 1 || !Number.isInteger(scale) || seen.height !== HEIGHT * scale) {
      throw new Error('the canvas is ' + seen.width + ' x ' + seen.height +
                      ', not 480 x 272 times a whole number');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('page', 'fullscreen on the button and on F11', async () => {
  const page = await openPage('');
  try {
    await gameStarted(page);
    const full = () => page.evaluate(() => (document.fullscreenElement ?
                                            document.fullscreenElement.id : ''));
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 5000});
    if (await full() !== 'screen') {
      throw new Error('the button made ' + (await full()) + ' fullscreen');
    }
    await page.click('#canvas');
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement === null, {timeout: 5000});
    await page.keyboard.press('F11');
    await page.waitForFunction(() => document.fullscreenElement !== null, {timeout: 5000});
    const canvas = await page.evaluate(() => {
      const box = document.getElementById('canvas').getBoundingClientRect();
      return [box.width, box.height, window.innerWidth, window.innerHeight];
    });
    if (canvas[0] % WIDTH !== 0 || canvas[1] !== canvas[0] / WIDTH * HEIGHT ||
        canvas[0] > canvas[2] || canvas[1] > canvas[3]) {
      throw new Error('in fullscreen the canvas is ' + canvas[0] + ' x ' + canvas[1] + ' in ' +
                      canvas[2] + ' x ' + canvas[3]);
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

test('page', 'without WebAssembly the page says so instead of showing a blank canvas', async () => {
  const page = await openPage('', () => {
    delete window.WebAssembly;
  });
  try {
    await page.waitForFunction(() => document.getElementById('problems').textContent !== '',
                               {timeout: 10000});
    const text = await problems(page);
    const canvasHidden = await page.evaluate(() => document.getElementById('canvas').hidden);
    if (!/cannot run WebAssembly/.test(text) || !canvasHidden) {
      throw new Error('expected the WebAssembly message and no canvas, got \'' + text + '\'');
    }
  } finally {
    await page.close();
  }
});

test('page', 'without WebAudio the page says the game runs silently, and it plays', async () => {
  const run = runs.find((r) => r.name === 'Level2');
  const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_INPUT=/files/' + run.name + '.txt',
                              () => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  });
  try {
    const status = await gameEnded(page);
    const text = await problems(page);
    if (status !== 0 || !/no WebAudio: the game runs silently/.test(text)) {
      throw new Error('expected status 0 and the WebAudio message, got status ' + status +
                      ' and \'' + text + '\'');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

for (const bad of [
  {query: '?ZELTO_FRAMES=ten', message: /ZELTO_FRAMES must be a whole number from 1 to 4294967295, got 'ten'/},
  {query: '?ZELTO_CLOCK=wall', message: /ZELTO_CLOCK must be steady or headless, got 'wall'/},
  {query: '?ZELTO_STEP=1', message: /ZELTO_STEP needs ZELTO_CLOCK=headless/},
  {query: '?ZELTO_SPEED=2', message: /ZELTO_SPEED is not a setting of the web page/},
  {query: '?zelto_frames=5', message: /zelto_frames is not a setting of the web page/},
  {query: '?ZELTO_FRAMES=5&ZELTO_FRAMES=6', message: /ZELTO_FRAMES is given more than once/},
  {query: '?level=', message: /level needs the address of a level file, got nothing/},
  {query: '?ZELTO_INPUT=', message: /ZELTO_INPUT needs the address of a file, got nothing/},
  {query: '?ZELTO_RECORD=../ms0/run.replay', message: /ZELTO_RECORD must be a plain file name/},
  {query: '?ZELTO_INPUT=/files/none.txt', message: /ZELTO_INPUT: cannot fetch .*none\.txt \(HTTP 404\)/},
  {query: '?ZELTO_INPUT=javascript:alert(1)', message: /only http and https addresses are fetched/},
  {query: '?level=/files/huge.level', file: ['huge.level', 5 * 1024 * 1024],
   message: /level: .*huge\.level is larger than 4194304 bytes; level 1 cannot be played/},
  {query: '?meta=/files/none.meta', message: /meta is the metadata of a shared level: give level too/},
  {query: '?level=/files/small.meta&meta=', file: ['small.meta', 100],
   message: /meta needs the address of a level's metadata file, got nothing/},
  {query: '?level=/files/small.meta&meta=/files/none.meta', file: ['small.meta', 100],
   message: /meta: cannot fetch .*none\.meta \(HTTP 404\); the shared level plays without its name/},
  {query: '?level=/files/huge.meta&meta=/files/huge.meta', file: ['huge.meta', 65537],
   message: /meta: .*huge\.meta is larger than 65536 bytes; the shared level plays without its name/},
]) {
  test('page', 'a bad setting is named: ' + bad.query, async () => {
    if (bad.file) {
      fs.writeFileSync(path.join(FILES, bad.file[0]), Buffer.alloc(bad.file[1], 'x'));
    }
    const page = await openPage(bad.query);
    try {
      await page.waitForFunction(() => document.getElementById('problems').textContent !== '',
                                 {timeout: 20000});
      await new Promise((resolve) => setTimeout(resolve, 200));
      const text = await problems(page);
      if (!bad.message.test(text)) {
        throw new Error('expected ' + bad.message + ', got \'' + text + '\'');
      }
    } finally {
      await page.close();
    }
  });
}

test('page', 'save data on ms0:/ survives a reload of the page', async () => {
  const page = await openPage('');
  try {
    await gameStarted(page);
    await page.evaluate(async () => {
      const FS = window.Module.FS;
      ['/ms0/PSP', '/ms0/PSP/SAVEDATA', '/ms0/PSP/SAVEDATA/ZELTO'].forEach((dir) => {
        try {
          FS.mkdir(dir);
        } catch (e) {
          // there already
        }
      });
      FS.writeFile('/ms0/PSP/SAVEDATA/ZELTO/test.txt', 'best 12.5\n');
      await window.Module.zeltoHost.persistSaveData();
    });
    await page.reload({waitUntil: 'load'});
    await gameStarted(page);
    const kept = await page.evaluate(() => {
      try {
        return window.Module.FS.readFile('/ms0/PSP/SAVEDATA/ZELTO/test.txt', {encoding: 'utf8'});
      } catch (e) {
        return 'missing: ' + e;
      }
    });
    if (kept !== 'best 12.5\n') {
      throw new Error('after the reload the save file reads \'' + kept + '\'');
    }
    const env = await page.evaluate(() => window.Module.ENV.ZELTO_MS0);
    if (env !== '/ms0') {
      throw new Error('the game\'s ms0:/ is not the saved folder (ZELTO_MS0 is ' + env + ')');
    }
    noPageErrors(page);
  } finally {
    await page.close();
  }
});

// ------------------------------------------------------------------ levels from other hosts
// A host of its own origin (another port) for the shared level's faults: a file served without
// CORS headers, an address that never answers, and one that answers a byte a second.
function serveOtherHost() {
  const held = [];
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/nocors.level') {
      response.writeHead(200, {'content-type': 'application/octet-stream'});
      response.end(fs.readFileSync(path.join(options.disc, 'resources', 'levels', 'Level2.level')));
    } else if (url.pathname === '/silent.level') {
      held.push(response); // never answered
    } else if (url.pathname === '/slow.level') {
      response.writeHead(200, {'content-type': 'application/octet-stream',
                               'access-control-allow-origin': '*'});
      const timer = setInterval(() => response.write(Buffer.from([0])), 1000);
      held.push({end: () => clearInterval(timer)});
      response.on('close', () => clearInterval(timer));
    } else {
      response.writeHead(404, {'access-control-allow-origin': '*'});
      response.end();
    }
  });
  server.held = held;
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('faults', 'a shared level on a host that does not allow the page, never answers or ' +
     'trickles: each is said, and level 1 is missing', async () => {
  const other = await serveOtherHost();
  const at = 'http://127.0.0.1:' + other.address().port;
  const cases = [
    {file: 'nocors.level', says: /level: cannot fetch .*nocors\.level .*does not allow this page's origin http:\/\/127\.0\.0\.1:\d+ to read its files \(it must send Access-Control-Allow-Origin\); level 1 cannot be played/},
    {file: 'silent.level', says: /level: .*silent\.level did not arrive within \d+ s .*; level 1 cannot be played/},
    {file: 'slow.level', says: /level: .*slow\.level did not arrive within \d+ s .*; level 1 cannot be played/},
  ];
  const pages = [];
  try {
    // At once: the time limit runs for each.
    for (const c of cases) {
      pages.push(await openPage('?ZELTO_CLOCK=headless&level=' + encodeURIComponent(at + '/' + c.file)));
    }
    for (let i = 0; i < cases.length; i++) {
      const page = pages[i];
      // Polled by time: a page behind another runs no animation frames.
      await page.waitForFunction(() => document.getElementById('problems').textContent !== '',
                                 {polling: 100, timeout: 40000}).catch(() => {});
      const text = await problems(page);
      if (!cases[i].says.test(text)) {
        throw new Error(cases[i].file + ': expected ' + cases[i].says + ', got \'' + text + '\'');
      }
      await gameStarted(page);
    }
  } finally {
    for (const page of pages) {
      await page.close();
    }
    other.held.forEach((response) => response.end());
    other.closeAllConnections();
    other.close();
  }
});

// ------------------------------------------------------------------ the save
const SAVE = '/ms0/PSP/SAVEDATA/ZELTO';

// The save's files as the page's game sees them: {name: text or byte count}.
async function stickFiles(page) {
  return page.evaluate((folder) => {
    const FS = window.Module.FS;
    const files = {};
    let names = [];
    try {
      names = FS.readdir(folder);
    } catch (e) {
      return files;
    }
    names.filter((name) => name !== '.' && name !== '..').forEach((name) => {
      const bytes = FS.readFile(folder + '/' + name);
      files[name] = name.endsWith('.save') || name.endsWith('.txt')
        ? new TextDecoder().decode(bytes) : bytes.length;
    });
    return files;
  }, SAVE);
}

// The save is whole: every best it names has its ghost and replay. Returns the bests' lines.
function wholeSave(files, what) {
  const text = files['zelto.save'];
  if (text === undefined) {
    return [];
  }
  const bests = text.split('\n').filter((line) => /^level \d+ .* run \d+/.test(line));
  for (const line of bests) {
    const [, level, run] = line.match(/^level (\d+) .* run (\d+)/);
    for (const kind of ['ghost', 'replay']) {
      const name = 'level' + level.padStart(2, '0') + '-' + run + '.' + kind;
      if (!(files[name] > 0)) {
        throw new Error(what + ': the save names ' + name + ', which is not there; the save\'s ' +
                        'folder holds ' + JSON.stringify(Object.keys(files)));
      }
    }
  }
  return bests;
}

async function waitForSaved(page, timeout) {
  await page.waitForFunction((file) => {
    try {
      return /^level 1 .* run \d+/m.test(new TextDecoder().decode(window.Module.FS.readFile(file)));
    } catch (e) {
      return false;
    }
  }, {polling: 'raf', timeout: timeout || 60000}, SAVE + '/zelto.save');
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Level 1 played at 60 Hz by its committed run, saving: the moment its best is in the save's
// folder, the page is reloaded, or its renderer is killed (as a crash or a power cut would), a
// while later. The next page holds the best, whole; left at once (while the copy of a few
// milliseconds may still be under way) it may hold the old save instead (nothing), but never
// part of the new one.
for (const way of [
  {how: 'reload', after: 0, kept: false}, {how: 'reload', after: 300, kept: true},
  {how: 'reload', after: 1000, kept: true}, {how: 'crash', after: 0, kept: false},
  {how: 'crash', after: 300, kept: true}, {how: 'crash', after: 1000, kept: true},
]) {
  test('save', 'the page ' + (way.how === 'reload' ? 'reloaded' : 'killed') + ' ' + way.after +
       ' ms after Level 1\'s best is saved keeps the best' + (way.kept ? '' : ' or the old save') +
       ', whole', async () => {
    const context = await browser.createBrowserContext();
    try {
      const page = await openPage('?ZELTO_INPUT=/files/Level1.txt', null, context);
      await gameStarted(page);
      await waitForSaved(page);
      const saved = await stickFiles(page);
      const bests = wholeSave(saved, 'when saved');
      await sleep(way.after);
      let next = page;
      if (way.how === 'reload') {
        await page.reload({waitUntil: 'load'});
      } else {
        const cdp = await page.createCDPSession();
        const crashed = new Promise((resolve) => page.once('error', resolve));
        cdp.send('Page.crash').catch(() => {}); // answers no more
        await Promise.race([crashed, sleep(10000)]);
        next = await openPage('', null, context);
      }
      await gameStarted(next);
      const after = await stickFiles(next);
      const afterBests = wholeSave(after, 'after the ' + way.how);
      if (way.kept || afterBests.length > 0) {
        if (afterBests.join('\n') !== bests.join('\n')) {
          throw new Error('after the ' + way.how + ' the save holds ' + JSON.stringify(afterBests) +
                          ', saved ' + JSON.stringify(bests));
        }
        for (const name of Object.keys(saved).filter((n) => /^level\d\d-\d+\.(ghost|replay)$/.test(n))) {
          if (after[name] !== saved[name]) {
            throw new Error(name + ' holds ' + after[name] + ' bytes after the ' + way.how +
                            ', saved ' + saved[name]);
          }
        }
      }
      await next.close();
      if (next !== page) {
        await page.close().catch(() => {});
      }
    } finally {
      await context.close();
    }
  });
}

// The best's run replay (levelLL-R.run) is kept beside its ghost, as the desktop keeps it: after
// a reload the page's storage holds it, and zelto-verify, given it as a file, verifies it.
test('save', 'Level 1\'s best keeps its run replay beside the ghost, and zelto-verify verifies ' +
     'it quick', async () => {
  const context = await browser.createBrowserContext();
  try {
    const page = await openPage('?ZELTO_INPUT=/files/Level1.txt', null, context);
    await gameStarted(page);
    await waitForSaved(page);
    await sleep(1000);
    await page.reload({waitUntil: 'load'});
    await gameStarted(page);
    const files = await stickFiles(page);
    const bests = wholeSave(files, 'after the reload');
    const [, run] = bests.join('\n').match(/^level 1 .* run (\d+)/m) || [];
    const name = 'level01-' + run + '.run';
    if (run === undefined || !(files[name] > 0)) {
      throw new Error('the storage holds no ' + name + ' beside the best; it holds ' +
                      JSON.stringify(Object.keys(files)));
    }
    const bytes = await page.evaluate((file) => Array.from(window.Module.FS.readFile(file)),
                                      SAVE + '/' + name);
    const file = path.join(options.work, name);
    fs.writeFileSync(file, Buffer.from(bytes));
    const verifier = path.join(path.dirname(options.headless), 'zelto-verify');
    const result = spawnSync(verifier, ['--quick', '--disc', options.disc, file],
                             {encoding: 'utf8', timeout: 60000});
    if (result.status !== 0 || !/"verdict":"verified"/.test(result.stdout)) {
      throw new Error('zelto-verify --quick ' + name + ' (status ' + result.status + '): ' +
                      result.stdout + result.stderr);
    }
    await page.close();
  } finally {
    await context.close();
  }
});

// The storage's quota is set for a site before it first stores anything (Chromium keeps the
// quota it has seen), so the smallest of these that still holds a one-line old save is the
// site's: the best's ghost and replay (31 KB) do not fit beside it.
const SMALL_QUOTAS = [20000, 40000, 60000, 80000, 100000, 120000, 140000, 160000];

test('save', 'a site with little storage: the game plays on, says once that nothing could be ' +
     'saved, and the old save is kept whole', async () => {
  let context = null;
  let first = null;
  let quota = 0;
  try {
    for (const size of SMALL_QUOTAS) {
      context = await browser.createBrowserContext();
      first = await openPage('', null, context);
      await gameStarted(first);
      const cdp = await first.createCDPSession();
      await cdp.send('Storage.overrideQuotaForOrigin', {origin: origin, quotaSize: size});
      await stickWrite(first, 'old.txt', 'the old save\n');
      if (!/nothing could be saved/.test(await problems(first))) {
        quota = size;
        break;
      }
      await context.close();
      context = null;
    }
    if (quota === 0) {
      throw new Error('no quota of ' + SMALL_QUOTAS.join(', ') + ' bytes holds a one-line save');
    }
    await first.goto(origin + '/index.html?ZELTO_INPUT=/files/Level1.txt', {waitUntil: 'load'});
    await gameStarted(first);
    await waitForSaved(first);
    const savedAt = await host(first, 'frame');
    // It plays on: the frames go on past the save.
    await first.waitForFunction((frame) => window.Module.zeltoHost.frame() > frame + 90,
                                {timeout: 20000}, savedAt).catch(() => {});
    const playedTo = await host(first, 'frame');
    if (playedTo <= savedAt + 90) {
      throw new Error('the game stood still at frame ' + playedTo + ' after saving at ' + savedAt);
    }
    // Another copy refused: still said only once.
    await stickWrite(first, 'more.txt', 'x'.repeat(30000));
    const text = await problems(first);
    const told = text.split('nothing could be saved').length - 1;
    if (told !== 1 || !/nothing could be saved: the browser's storage for this page is full \(QuotaExceededError.*The game plays on; the save kept before stays as it was/.test(text)) {
      throw new Error('with a quota of ' + quota + ' bytes, expected the page to say once that ' +
                      'the storage is full, got \'' + text + '\'');
    }
    await first.reload({waitUntil: 'load'});
    await gameStarted(first);
    const after = await stickFiles(first);
    const names = Object.keys(after).sort().join(', ');
    if (names !== 'old.txt' || after['old.txt'] !== 'the old save\n') {
      throw new Error('after the reload the save holds ' + names + '; expected the old save alone');
    }
  } finally {
    if (context !== null) {
      await context.close();
    }
  }
});

async function stickWrite(page, name, text) {
  await page.evaluate(async (folder, file, contents) => {
    const FS = window.Module.FS;
    let at = '';
    folder.split('/').filter((p) => p).forEach((part) => {
      at += '/' + part;
      try {
        FS.mkdir(at);
      } catch (e) {
        // there already
      }
    });
    FS.writeFile(folder + '/' + file, contents);
    await window.Module.zeltoHost.persistSaveData();
  }, SAVE, name, text);
}

async function saving(page) {
  return page.evaluate(() => ({saving: window.Module.zeltoHost.isSaving
                                 ? window.Module.zeltoHost.isSaving()
                                 : Boolean(window.Module.ENV.ZELTO_MS0),
                               ms0: window.Module.ENV.ZELTO_MS0 || null}));
}

// The save's file as the browser's storage holds it (its text), or null: read from the storage
// itself, whatever the page's game holds.
async function storedFile(page, name) {
  return page.evaluate((key) => new Promise((resolve, reject) => {
    const open = indexedDB.open('/ms0');
    open.onerror = () => reject(open.error);
    open.onsuccess = () => {
      const db = open.result;
      if (!db.objectStoreNames.contains('FILE_DATA')) {
        db.close();
        resolve(null);
        return;
      }
      const get = db.transaction(['FILE_DATA'], 'readonly').objectStore('FILE_DATA').get(key);
      get.onsuccess = () => {
        db.close();
        resolve(get.result && get.result.contents
          ? new TextDecoder().decode(get.result.contents) : null);
      };
      get.onerror = () => reject(get.error);
    };
  }), SAVE + '/' + name);
}

test('save', 'two tabs on one save: the second plays without saving and says so, loses ' +
     'nothing of the first\'s, and is told when it may take the save', async () => {
  const context = await browser.createBrowserContext();
  try {
    const first = await openPage('', null, context);
    await gameStarted(first);
    const second = await openPage('', null, context);
    await gameStarted(second);
    // The first saves after the second has started; the second is hidden (a copy of its own
    // save, had it one), then the first closes.
    await stickWrite(first, 'first.txt', 'best of the first tab\n');
    await second.bringToFront();
    await first.bringToFront();
    await second.bringToFront();
    const one = await saving(first);
    await first.close();
    const stored = await storedFile(second, 'first.txt');
    if (stored !== 'best of the first tab\n') {
      throw new Error('the first tab\'s file is lost from the storage: it holds ' +
                      JSON.stringify(stored));
    }
    const two = await saving(second);
    if (!one.saving || one.ms0 !== '/ms0' || two.saving || two.ms0 !== null) {
      throw new Error('the first tab saves: ' + JSON.stringify(one) + '; the second: ' +
                      JSON.stringify(two));
    }
    const said = await problems(second);
    if (!/open in another tab, which keeps the save: this tab plays without saving/.test(said)) {
      throw new Error('the second tab did not say it plays without saving: \'' + said + '\'');
    }
    // The second, told that it may take the save now, reloads and has the first's.
    await second.waitForFunction(() => /reload this page to play with your save/.test(
      document.getElementById('problems').textContent), {timeout: 10000}).catch(() => {});
    if (!/reload this page to play with your save/.test(await problems(second))) {
      throw new Error('the second tab was not told it may save now: \'' + await problems(second) +
                      '\'');
    }
    await second.reload({waitUntil: 'load'});
    await gameStarted(second);
    const now = await saving(second);
    const files = await stickFiles(second);
    if (!now.saving || files['first.txt'] !== 'best of the first tab\n') {
      throw new Error('after the reload the second tab saves: ' + JSON.stringify(now) +
                      ', and holds ' + JSON.stringify(files));
    }
    await second.close();
  } finally {
    await context.close();
  }
});

test('save', 'two tabs without Web Locks: the one that read the save first keeps it; the other ' +
     'never writes over it', async () => {
  const context = await browser.createBrowserContext();
  const noLocks = () => {
    Object.defineProperty(Navigator.prototype, 'locks', {get: () => undefined});
  };
  try {
    const first = await openPage('', noLocks, context);
    await gameStarted(first);
    const second = await openPage('', noLocks, context);
    await gameStarted(second);
    await stickWrite(first, 'first.txt', 'best of the first tab\n');
    await stickWrite(second, 'second.txt', 'best of the second tab\n');
    const stored = await storedFile(second, 'first.txt');
    if (stored !== 'best of the first tab\n') {
      throw new Error('the first tab\'s file is lost from the storage: it holds ' +
                      JSON.stringify(stored));
    }
    const said = await problems(second);
    if (!/another tab has saved the game since this one read the save: this tab no longer saves/.test(said)) {
      throw new Error('the second tab did not say it stopped saving: \'' + said + '\'');
    }
    await second.close();
    await first.close();
    const check = await openPage('', null, context);
    await gameStarted(check);
    const files = await stickFiles(check);
    if (files['first.txt'] !== 'best of the first tab\n' || files['second.txt'] !== undefined) {
      throw new Error('the storage holds ' + JSON.stringify(files) + '; expected the first ' +
                      'tab\'s save alone');
    }
    await check.close();
  } finally {
    await context.close();
  }
});

// ------------------------------------------------------------------ the boards
// The page against a real zelto-board on loopback (--board): the service serves the page
// itself (serve --site, a copy of the site with the test's files), with its verifiers on the
// same SQLite store in a temporary folder. The tests follow one player from the first run to
// racing a rival's ghost, each on the state the one before left (the players' keys live in
// their browser contexts).
let service = null; // {origin, dir, store, site, serve, verify, output}
const players = {}; // name -> browser context

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const port = probe.address().port;
      probe.close(() => resolve(port));
    });
  });
}

function startProgram(what, args) {
  const child = spawn(options.board, args, {stdio: ['ignore', 'pipe', 'pipe']});
  child.zeltoOutput = '';
  const keep = (data) => {
    child.zeltoOutput = (child.zeltoOutput + data).slice(-4000);
  };
  child.stdout.on('data', keep);
  child.stderr.on('data', keep);
  child.zeltoExited = new Promise((resolve) => child.on('exit', (code, signal) => {
    child.zeltoStatus = code !== null ? code : signal;
    resolve();
  }));
  child.zeltoWhat = what;
  return child;
}

async function stopProgram(child) {
  if (child && child.zeltoStatus === undefined) {
    child.kill('SIGTERM');
    await Promise.race([child.zeltoExited, sleep(5000)]);
    if (child.zeltoStatus === undefined) {
      child.kill('SIGKILL');
      await child.zeltoExited;
    }
  }
}

// zelto-board serve on a free port of 127.0.0.1, answering its API.
async function startServe(again) {
  const port = again || await freePort();
  const url = 'http://127.0.0.1:' + port;
  // Its own pages' POSTs carry its origin too, as the other origin's do.
  const serve = startProgram('serve', ['serve', '--store', service.store, '--listen',
                                       '127.0.0.1:' + port, '--site', service.site,
                                       '--origin', url, '--origin', origin]);
  const until = Date.now() + 20000;
  for (;;) {
    if (serve.zeltoStatus !== undefined) {
      throw new Error('zelto-board serve ended (' + serve.zeltoStatus + '): ' + serve.zeltoOutput);
    }
    try {
      const answer = await fetch(url + '/v1/boards/' + '0'.repeat(64) + '/1');
      await answer.text();
      break;
    } catch (e) {
      if (Date.now() > until) {
        throw new Error('zelto-board serve does not answer on ' + url + ': ' + serve.zeltoOutput);
      }
      await sleep(100);
    }
  }
  service.serve = serve;
  service.origin = url;
}

async function boardService() {
  if (service !== null) {
    return service;
  }
  if (!options.board) {
    throw new Error('the boards\' tests need --board (the zelto-board program)');
  }
  const dir = fs.mkdtempSync(path.join(options.work, 'board-'));
  service = {dir: dir, store: 'sqlite:' + path.join(dir, 'board.sqlite'),
             site: path.join(dir, 'site')};
  // Runs slower than Level 1's committed one, by standing still at its start: each player's
  // own (two players' runs of the same script are the same run replay).
  for (const [name, frames] of [['slow', 40], ['late', 20]]) {
    const script = fs.readFileSync(path.join(FILES, 'Level1.txt'), 'utf8').split('\n');
    const entry = script.findIndex((line) => /^1 CROSS!/.test(line));
    script.splice(entry + 1, 0, frames + ' -');
    fs.writeFileSync(path.join(FILES, 'Level1-' + name + '.txt'), script.join('\n'));
  }
  fs.cpSync(options.site, service.site, {recursive: true});
  fs.cpSync(FILES, path.join(service.site, 'files'), {recursive: true});
  await startServe();
  service.verify = startProgram('verify', ['verify', '--store', service.store]);
  return service;
}

async function stopBoardService() {
  if (service !== null) {
    await stopProgram(service.serve);
    await stopProgram(service.verify);
  }
}

async function boardGet(pathname) {
  const answer = await fetch(service.origin + pathname);
  const text = await answer.text();
  try {
    return {status: answer.status, body: JSON.parse(text)};
  } catch (e) {
    return {status: answer.status, body: text};
  }
}

async function player(name) {
  if (!players[name]) {
    players[name] = await browser.createBrowserContext();
  }
  return players[name];
}

async function boards(page, call, ...args) {
  return page.evaluate((name, values) => window.ZeltoBoards[name](...values), call, args);
}

async function panelText(page) {
  return page.evaluate(() => document.getElementById('boards').innerText);
}

async function waitForPanel(page, pattern, what, timeout) {
  try {
    await page.waitForFunction((source) => new RegExp(source).test(
      document.getElementById('boards').innerText), {polling: 200, timeout: timeout || 60000},
                               pattern.source);
  } catch (e) {
    throw new Error(what + ': the panel never showed ' + pattern + '; it shows \'' +
                    await panelText(page) + '\'; the service said: ' + service.serve.zeltoOutput +
                    service.verify.zeltoOutput);
  }
}

// A level run from the page's own origin with a script, the question answered yes as name.
async function finishAndPost(name, script) {
  const page = await openPage('?ZELTO_INPUT=/files/' + script, null, await player(name),
                              service.origin);
  await gameStarted(page);
  await page.waitForSelector('#board-ask[open]', {timeout: 60000});
  const asked = await page.evaluate(() => document.getElementById('board-ask').innerText);
  const host = new URL(service.origin).host;
  if (!asked.includes('Post your times to ' + host + ' as')) {
    throw new Error('the question reads \'' + asked + '\'');
  }
  await page.evaluate((n) => {
    document.getElementById('board-ask-name').value = n;
  }, name);
  await page.click('#board-ask-yes');
  try {
    await page.waitForSelector('#board-runs li[data-state="verified"]', {timeout: 60000});
  } catch (e) {
    throw new Error(name + '\'s run was not verified: the panel shows \'' + await panelText(page) +
                    '\'; the service said: ' + service.serve.zeltoOutput +
                    service.verify.zeltoOutput);
  }
  return page;
}

test('boards', 'the committed runs show zelto-headless\'s frames with a board configured, on ' +
     'the board\'s own origin and from another', async () => {
  await boardService();
  const saved = origin;
  try {
    for (const [at, extra] of [[origin, '&board=' + encodeURIComponent(service.origin)],
                               [service.origin, '']]) {
      origin = at;
      for (const name of ['Level1', 'Level5']) {
        const run = runs.find((r) => r.name === name);
        await sameFramesAsHeadless('&ZELTO_INPUT=/files/' + name + '.txt' + extra,
                                   {ZELTO_INPUT: run.file}, name + ' board ' + at,
                                   async (page) => {
          const state = await boards(page, 'state');
          if (state.board === null || state.board.url !== service.origin) {
            throw new Error('the page found no board at ' + service.origin + ': ' +
                            JSON.stringify(state.board));
          }
        });
      }
    }
  } finally {
    origin = saved;
  }
});

test('boards', 'asked once, a player who says yes has a run verified with a key of their own, ' +
     'shown on the panel', async () => {
  await boardService();
  const page = await finishAndPost('tester', 'Level1-slow.txt');
  const state = await boards(page, 'state');
  if (!/^[0-9a-f]{64}$/.test(state.key.publicHex) || await boards(page, 'keyExtractable')) {
    throw new Error('the key is ' + JSON.stringify(state.key) + ', extractable: ' +
                    await boards(page, 'keyExtractable'));
  }
  await waitForPanel(page, new RegExp('1\\s+tester\\s+' + state.key.fingerprint + '\\s+0:07\\.416'),
                     'the top 10');
  const level1 = state.levels.find((l) => l.slot === 1).hash;
  const top = await boardGet('/v1/boards/' + level1 + '/1');
  const entry = top.body.entries && top.body.entries[0];
  if (top.body.total !== 1 || entry.name !== 'tester' || entry.key !== state.key.publicHex ||
      entry.fingerprint !== state.key.fingerprint) {
    throw new Error('the board holds ' + JSON.stringify(top.body));
  }
  const run = await boardGet('/v1/runs/' + entry.run);
  if (run.body.status !== 'verified' || run.body.time_ms !== 7416) {
    throw new Error('the run reads ' + JSON.stringify(run.body));
  }
  // The key file offered as the key is made holds its seed: its public half is the page's key.
  const keyFile = await page.evaluate(async () => {
    const link = document.getElementById('board-key-file');
    return link.hidden ? null : (await fetch(link.href)).text();
  });
  const seed = /^zelto-board-key 1 ([0-9a-f]{64})\n$/.exec(keyFile || '');
  const publicHex = seed && crypto.createPublicKey(crypto.createPrivateKey({
    key: Buffer.concat([Buffer.from('302e020100300506032b657004220420', 'hex'),
                        Buffer.from(seed[1], 'hex')]), format: 'der', type: 'pkcs8'}))
    .export({format: 'der', type: 'spki'}).subarray(-32).toString('hex');
  if (publicHex !== state.key.publicHex) {
    throw new Error('the key file offered reads ' + JSON.stringify(keyFile) + ' (public key ' +
                    publicHex + '), the page\'s key is ' + state.key.publicHex);
  }
  service.keyFile = path.join(service.dir, 'tester.key');
  fs.writeFileSync(service.keyFile, keyFile, {mode: 0o600});
  noPageErrors(page);
  await page.close();
});

test('boards', 'reloaded, the page keeps the key, the name and the answer, and sends nothing ' +
     'twice', async () => {
  await boardService();
  const context = await player('tester');
  const page = await openPage('', null, context, service.origin);
  await gameStarted(page);
  await waitForPanel(page, /tester/, 'after the reload');
  const state = await boards(page, 'state');
  const sent = await boards(page, 'runs');
  if (state.board.answer !== 'yes' || state.board.name !== 'tester' ||
      await boards(page, 'keyExtractable') !== false) {
    throw new Error('after the reload the board is ' + JSON.stringify(state.board));
  }
  await sleep(2500); // a scan of the save or two
  const after = await boards(page, 'runs');
  const ask = await page.evaluate(() => document.getElementById('board-ask').open);
  if (sent.length !== 1 || after.length !== 1 || after[0].state !== 'verified' || ask) {
    throw new Error('the page holds ' + after.length + ' runs (' +
                    after.map((r) => r.state).join(', ') + '), asked again: ' + ask);
  }
  const level1 = state.levels.find((l) => l.slot === 1).hash;
  const top = await boardGet('/v1/boards/' + level1 + '/1');
  const offered = await page.evaluate(() => !document.getElementById('board-key-file').hidden);
  if (top.body.total !== 1 || offered) {
    throw new Error('the board holds ' + JSON.stringify(top.body) + '; the key file offered ' +
                    'again: ' + offered);
  }
  await page.close();
});

test('boards', 'the key file, imported into another browser, is the same player there, name ' +
     'and all', async () => {
  await boardService();
  if (!service.keyFile) {
    throw new Error('no key file was offered (the first run\'s test failed)');
  }
  const page = await openPage('', null, await player('moved'), service.origin);
  await gameStarted(page);
  await waitForPanel(page, /tester/, 'another browser');
  await (await page.$('#board-import')).uploadFile(service.keyFile);
  await page.waitForSelector('#board-top tr.mine', {timeout: 20000}).catch(async () => {
    throw new Error('the imported key is not the tester\'s: ' + await panelText(page));
  });
  const state = await boards(page, 'state');
  const extractable = await boards(page, 'keyExtractable');
  const tester = (await boardGet('/v1/boards/' + state.levels[0].hash + '/1')).body.entries
    .find((e) => e.name === 'tester');
  if (state.key.publicHex !== tester.key || state.board.name !== 'tester' || extractable) {
    throw new Error('after the import the key is ' + JSON.stringify(state.key) + ' (extractable: ' +
                    extractable + '), the name ' + state.board.name);
  }
  noPageErrors(page);
  await page.close();
});

test('boards', 'a rival\'s faster run tops the board; the watch link plays it in the page to ' +
     'its goal', async () => {
  await boardService();
  const rival = await finishAndPost('rival', 'Level1.txt');
  await waitForPanel(rival, /1\s+rival\s+\S+\s+0:06\.750[\s\S]*2\s+tester/, 'the rival\'s board');
  await rival.close();
  const page = await openPage('', null, await player('tester'), service.origin);
  await gameStarted(page);
  await waitForPanel(page, /1\s+rival/, 'the tester\'s panel');
  if (options.pictures) {
    await page.setViewport({width: 1400, height: 620, deviceScaleFactor: 1});
    await page.reload({waitUntil: 'load'});
    await gameStarted(page);
    await waitForPanel(page, /1\s+rival/, 'the tester\'s panel, reloaded');
    await sleep(1000);
    await (await page.$('#boards')).screenshot({path: path.join(options.pictures,
                                                                'page-board-panel.png')});
  }
  await Promise.all([page.waitForNavigation({waitUntil: 'load'}),
                     page.click('#board-top tbody tr:first-child a.watch')]);
  await page.waitForFunction(() => {
    const s = window.ZeltoBoards.state();
    return s.watching && s.watching.result !== null;
  }, {polling: 200, timeout: 60000}).catch(async () => {
    throw new Error('the watched run did not end: the page says \'' + await problems(page) +
                    '\', the game printed ' + (await lines(page)).join(' | ') + '; ' +
                    JSON.stringify(await page.evaluate(() => [window.ZeltoBoards.state(),
                      window.Module.zeltoHost.frame(), window.Module.zeltoHost.isStarted(),
                      window.Module.ENV])));
  });
  const state = await boards(page, 'state');
  const told = await page.evaluate(() => document.getElementById('status').textContent);
  if (state.watching.result !== 'finished' || state.watching.frames !== 406 ||
      state.watching.name !== 'rival' || !/reached its goal in its 406 frames/.test(told)) {
    throw new Error('the watched run: ' + JSON.stringify(state.watching) + '; the page says \'' +
                    told + '\'');
  }
  noPageErrors(page);
  await page.close();
});

test('boards', 'the race link starts Level 1 against the top run\'s ghost in place of the ' +
     'player\'s best', async () => {
  await boardService();
  const page = await openPage('', null, await player('tester'), service.origin);
  await gameStarted(page);
  await waitForPanel(page, /1\s+rival/, 'the tester\'s panel');
  const href = await page.$eval('#board-top tbody tr:first-child a.race', (a) => a.href);
  const id = new URL(href).searchParams.get('race');
  await page.goto(href + '&ZELTO_RECORD=race.replay', {waitUntil: 'load'});
  await gameStarted(page);
  // Into the level, the ghost ahead of a character that stands still.
  await page.waitForFunction(() => window.Module.zeltoHost.frame() > 75,
                             {polling: 100, timeout: 30000});
  const shot = options.pictures ? await (await page.$('#canvas')).screenshot({type: 'png'}) : null;
  await host(page, 'quit');
  await gameEnded(page);
  const replay = await output(page, 'race.replay');
  const ghost = (await boardGet('/v1/runs/' + id + '/ghost')).body;
  const words = String(ghost).trim().split(/\s+/).join(' ');
  const raced = (/^start par-run 1 (.*)$/m.exec(replay) || [])[1];
  const own = (/^start ghost-run 1 (.*)$/m.exec(replay) || [])[1];
  if (raced !== words || own === undefined || own === words) {
    throw new Error('the race\'s ghost is ' + String(raced).slice(0, 60) + '…, the top run\'s ' +
                    words.slice(0, 60) + '…, the player\'s own ' + String(own).slice(0, 60));
  }
  if (!/L8000\/[0-9a-f]+\/8000/.test(replay)) {
    throw new Error('the way into the race never chose the ghost (A) in the menu: ' +
                    replay.split('\n').filter((l) => !/^start/.test(l)).slice(0, 12).join(' | '));
  }
  if (shot !== null) {
    fs.writeFileSync(path.join(options.pictures, 'page-board-race.png'), shot);
  }
  noPageErrors(page);
  await page.close();
});

test('boards', 'the board down when a run ends: the run waits through a reload, and goes once ' +
     'when the board is back; sent again, the board\'s 409 counts as sent', async () => {
  await boardService();
  const port = Number(new URL(service.origin).port);
  const context = await player('late');
  const page = await openPage('?ZELTO_INPUT=/files/Level1-late.txt&board=' +
                              encodeURIComponent(service.origin), null, context);
  await gameStarted(page);
  await stopProgram(service.serve);
  await page.waitForSelector('#board-ask[open]', {timeout: 60000});
  await page.evaluate(() => {
    document.getElementById('board-ask-name').value = 'late';
  });
  await page.click('#board-ask-yes');
  await waitForPanel(page, /First steps 0:07\.083 waiting for the board \(retry/, 'the board down');
  await page.reload({waitUntil: 'load'});
  await gameStarted(page);
  await waitForPanel(page, /First steps 0:07\.083 (waiting for the board|queued)/, 'reloaded');
  await startServe(port);
  await page.click('#board-retry');
  await page.waitForSelector('#board-runs li[data-state="verified"]', {timeout: 60000})
    .catch(async () => {
      throw new Error('the queued run was not verified: ' + await panelText(page) + '; ' +
                      await problems(page) + await page.evaluate(() => document.getElementById('boards').outerHTML));
    });
  const state = await boards(page, 'state');
  const level1 = state.levels.find((l) => l.slot === 1).hash;
  const mine = async () => ((await boardGet('/v1/boards/' + level1 + '/1?count=100')).body
    .entries || []).filter((e) => e.key === state.key.publicHex);
  if ((await mine()).length !== 1) {
    throw new Error('the board holds ' + JSON.stringify(await mine()) + ' of the late player\'s');
  }
  // The answer of a run taken lost: sent again, the board knows it (409), and the page follows
  // it by its id, the replay's hash.
  await page.evaluate(() => new Promise((resolve, reject) => {
    const open = indexedDB.open('zelto-boards');
    open.onsuccess = () => {
      const store = open.result.transaction(['runs'], 'readwrite').objectStore('runs');
      const all = store.getAll();
      all.onsuccess = () => {
        const run = all.result[0];
        run.state = 'queued';
        delete run.id;
        store.put(run).onsuccess = () => resolve();
      };
      all.onerror = () => reject(all.error);
    };
    open.onerror = () => reject(open.error);
  }));
  await page.click('#board-retry');
  await page.waitForFunction(async () => {
    const runs = await window.ZeltoBoards.runs();
    return runs.length === 1 && runs[0].state === 'verified' && runs[0].id;
  }, {polling: 300, timeout: 30000}).catch(async () => {
    throw new Error('sent again, the run is ' + JSON.stringify((await boards(page, 'runs'))
      .map((r) => [r.state, r.reason, r.id])));
  });
  if ((await mine()).length !== 1) {
    throw new Error('sent twice, the board holds ' + JSON.stringify(await mine()));
  }
  noPageErrors(page);
  await page.close();
});

test('boards', 'a shared level (level=) has its own board: the level sent with its first run, ' +
     'verified, listed by its content', async () => {
  await boardService();
  const levels = path.join(options.disc, 'resources', 'levels');
  for (const kind of ['level', 'meta']) {
    fs.copyFileSync(path.join(levels, 'Level2.' + kind),
                    path.join(service.site, 'files', 'shared.' + kind));
  }
  // Level 2's committed run, its level entered from the first button.
  const script = fs.readFileSync(path.join(FILES, 'Level2.txt'), 'utf8').split('\n');
  script.splice(script.findIndex((line) => /^1 RIGHT!/.test(line)), 1);
  fs.writeFileSync(path.join(service.site, 'files', 'shared.txt'), script.join('\n'));
  const page = await openPage('?level=/files/shared.level&meta=/files/shared.meta' +
                              '&ZELTO_INPUT=/files/shared.txt', null, await player('tester'),
                              service.origin);
  await gameStarted(page);
  await page.waitForFunction(() => Array.from(document.querySelectorAll('#board-runs li')).some(
    (li) => li.dataset.state === 'verified' && /^the shared level/.test(li.textContent)),
                             {polling: 200, timeout: 60000}).catch(async () => {
      throw new Error('the shared level\'s run was not verified: ' + await panelText(page));
    });
  const state = await boards(page, 'state');
  const hash = state.levels.find((l) => l.slot === 1).hash;
  const held = await boardGet('/v1/levels/' + hash);
  const top = await boardGet('/v1/boards/' + hash + '/1');
  const entry = (top.body.entries || [])[0] || {};
  if (held.status !== 200 || entry.key !== state.key.publicHex || entry.name !== 'tester') {
    throw new Error('the board holds the level: ' + held.status + ', its board: ' +
                    JSON.stringify(top.body));
  }
  await waitForPanel(page, /the shared level: 1 verified run/, 'the shared level\'s board');
  noPageErrors(page);
  await page.close();
});

// ------------------------------------------------------------------ the benchmark
function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted.length === 0 ? 0 : sorted[Math.floor(sorted.length / 2)];
}

async function bench() {
  // Each run is played REPEATS times and each frame keeps its quickest time: the runs are the
  // same every time, so what is left is the game's own work, not the moments the machine gave
  // the browser's thread to something else.
  const repeats = Number(process.env.ZELTO_BENCH_REPEATS || 3);
  console.log('The wasm game\'s frames in Chromium, ms (each frame\'s own work, the headless ' +
              'clock; each frame the quickest of ' + repeats + ' plays):');
  console.log('run          frames  median    worst  worst after frame 60');
  const worsts = [];
  const laterWorsts = [];
  for (const run of runs) {
    let played = null;
    for (let r = 0; r < repeats; r++) {
      const page = await openPage('?ZELTO_CLOCK=headless&ZELTO_FRAME_TIMES=1&ZELTO_INPUT=/files/' +
                                  run.name + '.txt');
      if (!(await page.evaluate(() => self.crossOriginIsolated))) {
        throw new Error('the page is not cross-origin isolated: performance.now() would count ' +
                        'in steps of 0.1 ms, coarser than a frame');
      }
      await gameEnded(page);
      const times = await host(page, 'frameTimes');
      await page.close();
      played = played === null ? times : played.map((t, i) => Math.min(t, times[i]));
    }
    // played[k] is frame k + 2's: the first frame loads the game, it is no frame of play.
    const worst = Math.max(...played);
    const at = played.indexOf(worst) + 2;
    worsts.push(worst);
    // Past the start and the level's loading, and the browser's first, slower code for the
    // game's functions.
    const later = played.slice(58);
    const laterWorst = later.length > 0 ? Math.max(...later) : 0;
    laterWorsts.push(laterWorst);
    console.log(run.name.padEnd(12) + String(played.length).padStart(7) +
                median(played).toFixed(3).padStart(8) + worst.toFixed(3).padStart(9) +
                laterWorst.toFixed(3).padStart(9) + '   (the worst: frame ' + at + ')');
  }
  console.log('worst frame over the runs: median ' + median(worsts).toFixed(3) + ' ms, worst ' +
              Math.max(...worsts).toFixed(3) + ' ms; after frame 60: median ' +
              median(laterWorsts).toFixed(3) + ' ms, worst ' + Math.max(...laterWorsts).toFixed(3) +
              ' ms');
  let total = 0;
  console.log('\nThe site gzipped (-9), bytes:');
  for (const name of fs.readdirSync(options.site).sort()) {
    const size = zlib.gzipSync(fs.readFileSync(path.join(options.site, name)), {level: 9}).length;
    total += size;
    console.log(name.padEnd(12) + String(size).padStart(9));
  }
  console.log('total'.padEnd(12) + String(total).padStart(9) + ' (' + (total / 1024).toFixed(1) +
              ' KiB)');
}

// ------------------------------------------------------------------ main
async function main() {
  const server = await serve();
  origin = 'http://127.0.0.1:' + server.address().port;
  try {
    browser = await launchBrowser();
  } catch (error) {
    console.log('browser tests skipped: Chromium does not start: ' + error.message);
    server.close();
    process.exit(SKIPPED);
  }
  let failed = 0;
  let passed = 0;
  try {
    if (options.bench) {
      await bench();
      return;
    }
    const chosen = tests.filter((t) => (options.only === null || options.only.includes(t.group)) &&
                                       (!options.match || options.match.test(t.name)));
    for (const t of chosen) {
      const started = Date.now();
      try {
        await t.body();
        passed++;
        console.log('ok     ' + t.name + ' (' + (Date.now() - started) + ' ms)');
      } catch (error) {
        failed++;
        console.log('FAILED ' + t.name + ' (' + (Date.now() - started) + ' ms)\n  ' +
                    String(error && error.message ? error.message : error).split('\n').join('\n  '));
      }
    }
    console.log(passed + ' passed, ' + failed + ' failed');
  } finally {
    await stopBoardService();
    await browser.close();
    server.close();
  }
  process.exit(failed > 0 ? 1 : 0);
}

main().catch((error) => {
  console.log('browser tests: ' + (error && error.stack ? error.stack : error));
  console.log('0 passed, 1 failed');
  process.exit(1);
});
