// The page's programs under node: each run of the expected runs replayed
// on the page's own machine (console/web/tovix_host.js), its keys pressed
// once the program waits for a key, and every frame it shows at a wait,
// its last screen, its exit status and the file it leaves checked cell by
// cell and byte by byte against what the virtual PC shows.
'use strict';
const fs = require('fs');
const path = require('path');
const assert = require('assert');

const site = process.env.TOVIX_WEB_SITE;
const expected = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const { makeStore, makeMachine, startProgram } = require(path.join(site, 'tovix_host.js'));

const programs = {};
function program(name) {
  if (!programs[name]) {
    programs[name] = {
      factory: require(path.join(site, name + '.js')),
      compiled: new WebAssembly.Module(fs.readFileSync(path.join(site, name + '.wasm'))),
    };
  }
  return programs[name];
}

function bytesOfHex(hex) { return Uint8Array.from(hex.match(/../g) || [], (h) => parseInt(h, 16)); }
function hexOf(bytes) { return Buffer.from(bytes).toString('hex'); }

// A Storage as the browser gives it; full, it refuses every entry.
class MemoryStorage {
  constructor() { this.entries = new Map(); this.full = false; }
  get length() { return this.entries.size; }
  key(i) { return [...this.entries.keys()][i] ?? null; }
  getItem(k) { return this.entries.has(k) ? this.entries.get(k) : null; }
  setItem(k, v) {
    if (this.full) throw new Error('QuotaExceededError');
    this.entries.set(k, String(v));
  }
  removeItem(k) { this.entries.delete(k); }
}

// The first cell or cursor that differs, in words.
function screenDifference(want, got) {
  const cells = bytesOfHex(want.cells);
  for (let i = 0; i < 2000; ++i) {
    if (cells[2 * i] !== got.cells[2 * i] || cells[2 * i + 1] !== got.cells[2 * i + 1]) {
      return `cell ${(i % 80) + 1},${Math.floor(i / 80) + 1}: want ${cells[2 * i]}/${cells[2 * i + 1].toString(16)}` +
             ` got ${got.cells[2 * i]}/${got.cells[2 * i + 1].toString(16)}`;
    }
  }
  const c = got.cursor;
  const cursor = [c.column, c.row, c.firstLine, c.lastLine];
  if (cursor.join() !== want.cursor.join()) return `cursor: want ${want.cursor} got ${cursor}`;
  return null;
}

function replay(run, storage) {
  return new Promise((resolve) => {
    const keys = run.keys.map((k) => k.code);
    const frames = [];
    let shown = null;
    const store = makeStore(storage);
    const machine = makeMachine({
      store,
      screen: (cells, cursor) => { shown = { cells, cursor }; },
      ended: (status, byBreak) => resolve({ status, byBreak, frames, shown, store }),
    });
    // The virtual PC's clock: a wait ends at once, and is recorded.
    machine.wait = (milliseconds, wake) => { frames.push({ wait: milliseconds, screen: shown }); setImmediate(wake); };
    const whenKey = machine.whenKey;
    machine.whenKey = (wake) => {
      frames.push({ wait: null, screen: shown });
      whenKey(wake);
      if (keys.length) setImmediate(() => machine.press(keys.shift()));
      else resolve({ status: null, frames, shown, store });  // left waiting, as the virtual PC stops
    };
    const { factory, compiled } = program(run.program);
    startProgram(factory, compiled, machine);
  });
}

async function check(run) {
  const storage = new MemoryStorage();
  const before = makeStore(storage);
  if (run.fileBefore !== null) before.put('tovix.cfg', bytesOfHex(run.fileBefore), 1700000000, 0o644);
  storage.full = run.storageFull;
  const got = await replay(run, storage);
  assert.strictEqual(got.status, run.status, `${run.name}: exit status`);
  assert.strictEqual(got.frames.length, run.frames.length, `${run.name}: the number of waits`);
  run.frames.forEach((want, i) => {
    assert.strictEqual(got.frames[i].wait, want.wait, `${run.name}: wait ${i}`);
    const difference = screenDifference(want.screen, got.frames[i].screen);
    assert.strictEqual(difference, null, `${run.name}: the screen at wait ${i}: ${difference}`);
  });
  const difference = screenDifference(run.last, got.shown);
  assert.strictEqual(difference, null, `${run.name}: the last screen: ${difference}`);
  // What lasts: a fresh page's store finds the file, and only the file.
  const after = makeStore(storage).load();
  assert.deepStrictEqual(after.map((f) => f.name), run.file === null ? [] : ['tovix.cfg'], `${run.name}: the files kept`);
  if (run.file !== null) assert.strictEqual(hexOf(after[0].data), run.file, `${run.name}: the file's bytes`);
  console.log(`ok: ${run.name} (${run.frames.length} waits, exit status ${run.status})`);
}

// The page's key table is the PC's: every form of every key as the
// program's own table gives it, and nothing where the PC gives nothing.
function checkKeys() {
  const { factory, compiled } = program('TovixCFG');
  return new Promise((resolve) => {
    factory({
      noInitialRun: true,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
        return {};
      },
      onRuntimeInitialized() {
        const module = this;
        let forms = 0;
        assert.strictEqual(module._tovix_pc_key_count(), expected.keys.length);
        expected.keys.forEach((key, i) => {
          assert.strictEqual(module.UTF8ToString(module._tovix_pc_key_name(i)), key.name);
          [0, 1, 2, 4].forEach((modifiers, f) => {
            assert.strictEqual(module._tovix_pc_key_press(i, modifiers), key.forms[f], `${key.name} ${modifiers}`);
            if (key.forms[f]) ++forms;
          });
        });
        console.log(`ok: the key table (${expected.keys.length} keys, ${forms} forms, the rest give nothing)`);
        resolve();
      },
    });
  });
}

(async () => {
  for (const run of expected.runs) await check(run);
  await checkKeys();
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
