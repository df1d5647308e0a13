// The page in a real headless Chromium (Debian's), driven by playwright-core
// with real key events: the road typed and every screen read off the page
// against the virtual PC's; the file found again after a reload and after
// a restart of the browser, downloaded and compared byte by byte; files
// opened for TovixRead; and every form of every PC key pressed.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const assert = require('assert');
const playwright = require(path.join(process.env.TOVIX_NODE_MODULES, 'playwright-core'));
const { serve } = require('./static_server.js');
const { launch: launchChromium } = require('./chromium.js');

const site = process.env.TOVIX_WEB_SITE;
const expected = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const runOf = (name) => expected.runs.find((run) => run.name === name);
function launch(userDataDir) {
  return launchChromium(playwright, userDataDir, { acceptDownloads: true });
}

// The browser's name for each PC key, for the key events.
function browserKey(name) {
  const named = {
    Escape: ['Escape', 'Escape'], '-': ['Minus', '-'], '=': ['Equal', '='], Backspace: ['Backspace', 'Backspace'],
    Tab: ['Tab', 'Tab'], '[': ['BracketLeft', '['], ']': ['BracketRight', ']'], Enter: ['Enter', 'Enter'],
    ';': ['Semicolon', ';'], "'": ['Quote', "'"], '`': ['Backquote', '`'], '\\': ['Backslash', '\\'],
    ',': ['Comma', ','], '.': ['Period', '.'], '/': ['Slash', '/'], Space: ['Space', ' '],
    Home: ['Home', 'Home'], Up: ['ArrowUp', 'ArrowUp'], 'Page Up': ['PageUp', 'PageUp'],
    Left: ['ArrowLeft', 'ArrowLeft'], Right: ['ArrowRight', 'ArrowRight'], End: ['End', 'End'],
    Down: ['ArrowDown', 'ArrowDown'], 'Page Down': ['PageDown', 'PageDown'], Insert: ['Insert', 'Insert'],
    Delete: ['Delete', 'Delete'], 'Keypad .': ['NumpadDecimal', '.'], 'Keypad 5 without Num Lock': ['Numpad5', 'Clear'],
    'Keypad /': ['NumpadDivide', '/'], 'Keypad *': ['NumpadMultiply', '*'], 'Keypad -': ['NumpadSubtract', '-'],
    'Keypad +': ['NumpadAdd', '+'], 'Keypad Enter': ['NumpadEnter', 'Enter'], Break: ['Pause', 'Pause'],
  };
  if (named[name]) return { code: named[name][0], key: named[name][1] };
  if (/^[0-9]$/.test(name)) return { code: 'Digit' + name, key: name };
  if (/^[A-Z]$/.test(name)) return { code: 'Key' + name, key: name.toLowerCase() };
  if (/^F[0-9]+$/.test(name)) return { code: name, key: name };
  const keypad = /^Keypad ([0-9])$/.exec(name);
  if (keypad) return { code: 'Numpad' + keypad[1], key: keypad[1] };
  throw new Error('no browser key for ' + name);
}

// One key press as the keyboard gives it, through Chromium's input.
async function press(cdp, name, modifiers) {
  const { code, key } = browserKey(name);
  const flags = (modifiers & 4 ? 1 : 0) | (modifiers & 2 ? 2 : 0) | (modifiers & 1 ? 8 : 0);
  const shifted = modifiers & 1 && key.length === 1 ? key.toUpperCase() : key;
  await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', code, key: shifted, modifiers: flags });
  await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', code, key: shifted, modifiers: flags });
}

// The page's screen as it shows it: each cell's glyph and colours, and the cursor.
function readScreen(page) {
  return page.evaluate(() => ({
    rows: Array.from(document.querySelectorAll('#rows > div'),
                     (row) => Array.from(row.children, (span) => [span.className, span.textContent])),
    cursor: { className: document.getElementById('cursor').className, left: document.getElementById('cursor').style.left,
              top: document.getElementById('cursor').style.top },
    glyphs: window.TovixPage.glyphs,
  }));
}

function screenDifference(want, got) {
  const cells = Buffer.from(want.cells, 'hex');
  for (let row = 0; row < 25; ++row) {
    const shown = [];
    for (const [className, text] of got.rows[row]) for (const glyph of text) shown.push([glyph, className]);
    if (shown.length !== 80) return `row ${row + 1} shows ${shown.length} cells`;
    for (let column = 0; column < 80; ++column) {
      const code = cells[(row * 80 + column) * 2], attr = cells[(row * 80 + column) * 2 + 1];
      const className = `f${attr & 15} b${(attr >> 4) & 7}${attr & 128 ? ' k' : ''}`;
      const [glyph, shownClass] = shown[column];
      if (glyph !== got.glyphs[code] || shownClass !== className) {
        return `cell ${column + 1},${row + 1}: want ${JSON.stringify(got.glyphs[code])} ${className}, ` +
               `shown ${JSON.stringify(glyph)} ${shownClass}`;
      }
    }
  }
  const [column, row, first, last] = want.cursor;
  const visible = (first & 0x20) === 0 && first <= last;
  if (visible !== (got.cursor.className !== 'off')) return `cursor visible: want ${visible}`;
  if (visible && got.cursor.left !== `${column - 1}ch`) return `cursor column: want ${column}, left ${got.cursor.left}`;
  return null;
}

async function expectScreen(page, want, what) {
  const difference = screenDifference(want, await readScreen(page));
  assert.strictEqual(difference, null, `${what}: ${difference}`);
}

// Replays a run on the page: at each wait for a key, the screen checked
// and the key pressed; then the last screen and the end.
async function replay(page, cdp, run) {
  const prompts = run.frames.filter((frame) => frame.wait === null);
  for (let i = 0; i < run.keys.length; ++i) {
    await page.waitForFunction((n) => TovixPage.waiting() && TovixPage.keyWaits === n, i + 1, { timeout: 20000 });
    await expectScreen(page, prompts[i].screen, `${run.name}, prompt ${i + 1}`);
    await press(cdp, run.keys[i].name, run.keys[i].modifiers);
  }
  await page.waitForFunction(() => TovixPage.state === 'ended', null, { timeout: 20000 });
  await expectScreen(page, run.last, `${run.name}, the last screen`);
  const ended = await page.evaluate(() => TovixPage.ended);
  assert.strictEqual(ended.status, run.status, `${run.name}: exit status`);
  console.log(`ok: ${run.name} in Chromium`);
}

async function main() {
  const server = await serve(site);
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovix-chromium-'));
  let context = await launch(userDataDir);
  try {
    let page = context.pages()[0] || await context.newPage();
    let cdp = await context.newCDPSession(page);

    // The road, typed.
    const road = runOf('road');
    await page.goto(server.url);
    await replay(page, cdp, road);
    assert.strictEqual(await page.evaluate(() => TovixPage.file()), road.file, 'the file written');
    const requested = server.requests.slice().sort();
    assert.deepStrictEqual(requested, [...new Set(requested)], 'each file fetched once');

    // Reloaded, and the browser started again: the file is there.
    await page.reload();
    assert.strictEqual(await page.evaluate(() => TovixPage.file()), road.file, 'the file after a reload');
    await context.close();
    context = await launch(userDataDir);
    page = context.pages()[0] || await context.newPage();
    cdp = await context.newCDPSession(page);
    await page.goto(server.url + '#none');
    assert.strictEqual(await page.evaluate(() => TovixPage.file()), road.file, 'the file after a restart');
    console.log('ok: the file lasts over a reload and a restart');

    // One click downloads it.
    await page.waitForFunction(() => !document.getElementById('download').disabled);
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
    assert.strictEqual(download.suggestedFilename(), 'tovix.cfg');
    assert.strictEqual(fs.readFileSync(await download.path()).toString('hex'), road.file, 'the downloaded bytes');
    console.log('ok: the download');

    // A storage without room for the new file: the run ends with the
    // run-time error report, and the old file stays whole.
    const full = runOf('storage full');
    assert.strictEqual(full.fileBefore, road.file, 'the old file is the road\'s');
    await page.goto(`${server.url}?fill#none`);
    await page.evaluate(() => {
      let n = 0;
      for (let size = 1 << 20; size >= 16; size >>= 1) {
        try {
          for (;;) localStorage.setItem(`filler/${n++}`, 'x'.repeat(size));
        } catch (e) { /* full at this size: a smaller one */ }
      }
    });
    await page.goto(`${server.url}?full`);
    await replay(page, cdp, full);
    assert.strictEqual(await page.evaluate(() => TovixPage.file()), full.fileBefore, 'the old file, whole');
    await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('filler/'))
      .forEach((k) => localStorage.removeItem(k)));

    // A file from the disk for TovixRead, opened with the page's button and
    // dropped on the page; the kept file stays.
    for (const [i, name] of ['viewer', 'viewer, corrupt file'].entries()) {
      const run = runOf(name);
      // A fresh load each time (a new query: a changed fragment alone
      // would keep the page as it is).
      await page.goto(`${server.url}?open=${i}#none`);
      if (i === 0) {
        await page.setInputFiles('#open', { name: 'tovix.cfg', mimeType: 'application/octet-stream',
                                            buffer: Buffer.from(run.fileBefore, 'hex') });
      } else {
        await page.evaluate((hex) => {
          const bytes = Uint8Array.from(hex.match(/../g), (h) => parseInt(h, 16));
          const dropped = new DataTransfer();
          dropped.items.add(new File([bytes], 'tovix.cfg'));
          document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: dropped, bubbles: true, cancelable: true }));
        }, run.fileBefore);
      }
      await replay(page, cdp, run);
    }
    assert.strictEqual(await page.evaluate(() => TovixPage.file()), road.file, 'the kept file after opening others');

    // Every form of every PC key, pressed while TovixCFG counts down.
    await page.goto(server.url);
    await page.waitForFunction(() => TovixPage.frames > 0);
    let forms = 0, presses = 0;
    for (const key of expected.keys) {
      for (const [f, modifiers] of [0, 1, 2, 4].entries()) {
        await press(cdp, key.name, modifiers);
        const logged = await page.evaluate(() => TovixPage.keyLog[TovixPage.keyLog.length - 1]);
        ++presses;
        assert.ok(logged && logged.modifiers === modifiers, `${key.name} with ${modifiers}: no key event`);
        assert.strictEqual(logged.pc, key.forms[f], `${key.name} with ${modifiers}`);
        if (key.forms[f]) ++forms;
      }
    }
    assert.strictEqual(await page.evaluate(() => TovixPage.keyLog.length), presses, 'one key event a press');
    assert.strictEqual(await page.evaluate(() => TovixPage.state), 'running', 'the program still runs');
    console.log(`ok: ${forms} PC key forms of ${expected.keys.length} keys, and nothing for the other ${presses - forms}`);
  } finally {
    await context.close();
    await server.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
