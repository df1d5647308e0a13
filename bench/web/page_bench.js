// The page's figures from one run in headless Chromium on a local server:
// its weight (gzip), the first screen after navigation, key press to
// painted echo, the countdown's steps against the clock, and the CPU the
// browser spends while the program waits, against a blank page's.
//   node bench/web/page_bench.js [site folder]   (default build-web/site)
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const root = path.join(__dirname, '..', '..');
const playwright = require(path.join(root, 'node_modules', 'playwright-core'));
const { launch } = require(path.join(root, 'tests', 'web', 'chromium.js'));
const { serve } = require(path.join(root, 'tests', 'web', 'static_server.js'));

const site = path.resolve(process.argv[2] || path.join(root, 'build-web', 'site'));
const kWindow = 3500;  // milliseconds of CPU measured

function median(values) {
  const sorted = values.slice().sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function gzipped(files) {
  return files.reduce((sum, name) => sum + zlib.gzipSync(fs.readFileSync(path.join(site, name)), { level: 9 }).length, 0);
}

// CPU seconds of all the browser's processes so far.
async function cpu(browserCdp) {
  const { processInfo } = await browserCdp.send('SystemInfo.getProcessInfo');
  return processInfo.reduce((sum, p) => sum + p.cpuTime, 0);
}

async function cpuOver(browserCdp, milliseconds) {
  const before = await cpu(browserCdp);
  await new Promise((done) => setTimeout(done, milliseconds));
  return (await cpu(browserCdp)) - before;
}

async function main() {
  fs.writeFileSync(path.join(os.tmpdir(), 'tovix-blank.html'), '<!doctype html><title>blank</title>');
  // Nothing cached: the page comes over the local network afresh.
  const server = await serve(site);
  const blank = await serve(os.tmpdir());
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovix-bench-'));
  const context = await launch(playwright, userDataDir);
  try {
    const page = context.pages()[0] || await context.newPage();
    const cdp = await context.newCDPSession(page);
    const browserCdp = await context.browser() ? await context.browser().newBrowserCDPSession() : cdp;

    // A browser that runs already, as a user's does: a blank page first.
    await page.goto(blank.url + 'tovix-blank.html');
    await page.goto(server.url);
    await page.waitForFunction(() => TovixPage.painted.length > 0, null, { polling: 5 });
    const firstScreen = await page.evaluate(() => TovixPage.painted[0][1]);
    // What came before the first screen, by the page's own timing.
    const first = await page.evaluate(() => ['index.html'].concat(performance.getEntriesByType('resource')
      .filter((r) => r.responseEnd <= TovixPage.painted[0][0]).map((r) => new URL(r.name).pathname.slice(1))));
    // The wait: the countdown, a step each second, once the page has
    // loaded and compiled the other program.
    await new Promise((done) => setTimeout(done, 2000));
    const waitCpu = await cpuOver(browserCdp, kWindow);
    await page.waitForFunction(() => TovixPage.waiting(), null, { timeout: 20000, polling: 100 });
    const steps = await page.evaluate(() => TovixPage.painted.slice(0, 7).map((p) => p[0]));
    // The wait for a key at the first question.
    const keyWaitCpu = await cpuOver(browserCdp, kWindow);

    // The road, a key at each prompt: from the key's event to the frame
    // that paints its echo.
    const echoes = [];
    const keys = ['Digit1', 'Enter', 'Enter', 'Enter', 'Enter', 'Enter', 'Digit1', 'Enter', 'Enter', 'Enter',
                  'Enter', 'Digit4', 'Enter'];
    for (const key of keys) {
      await page.waitForFunction(() => TovixPage.waiting(), null, { timeout: 20000, polling: 50 });
      const before = await page.evaluate(() => TovixPage.painted.length);
      await page.keyboard.press(key);
      await page.waitForFunction((n) => TovixPage.painted.length > n, before, { polling: 50 });
      echoes.push(await page.evaluate((n) => TovixPage.painted[n][1] - TovixPage.keyLog[TovixPage.keyLog.length - 1].at,
                                      before));
    }
    const loaded = [...new Set(server.requests.map((r) => (r === '/' ? 'index.html' : r.slice(1))))];

    // A blank page's CPU, in the same browser.
    await page.goto(blank.url + 'tovix-blank.html');
    await new Promise((done) => setTimeout(done, 500));
    const blankCpu = await cpuOver(browserCdp, kWindow);

    const intervals = steps.slice(1).map((t, i) => t - steps[i]);
    const offsets = steps.map((t) => t - steps[0]).slice(1).map((t, i) => t - 1000 * (i + 1));
    console.log(`page weight (gzip): ${(gzipped(loaded) / 1024).toFixed(1)} KB all the page loads (${loaded.join(', ')}); ` +
                `${(gzipped(first) / 1024).toFixed(1)} KB before the first screen`);
    console.log(`first screen: ${firstScreen.toFixed(1)} ms after navigation`);
    console.log(`key press to painted echo: median ${median(echoes).toFixed(1)} ms, ` +
                `${Math.min(...echoes).toFixed(1)}-${Math.max(...echoes).toFixed(1)} ms over ${echoes.length} keys`);
    console.log(`countdown steps: ${intervals.map((t) => t.toFixed(1)).join(', ')} ms apart; ` +
                `${offsets.map((t) => (t >= 0 ? '+' : '') + t.toFixed(1)).join(', ')} ms from their seconds`);
    // The system counts CPU time in steps of 10 ms.
    const ms = (seconds) => `${(seconds * 1000).toFixed(0)} ms`;
    const times = (seconds) => (blankCpu > 0 ? `${(seconds / blankCpu).toFixed(2)} x a blank page's` : 'a blank page: 0');
    console.log(`idle CPU of the browser in ${kWindow} ms while the program waits for a key: ${ms(keyWaitCpu)} ` +
                `(${times(keyWaitCpu)}); while the countdown waits and steps: ${ms(waitCpu)} (${times(waitCpu)}); ` +
                `a blank page: ${ms(blankCpu)} (counted in steps of 10 ms)`);
  } finally {
    await context.close();
    await server.close();
    await blank.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
