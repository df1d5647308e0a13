// Starting the machine's Chromium for the page's tests and bench: the
// chromium on PATH (or TOVIX_CHROMIUM), headless, with a fresh profile
// folder, and with nothing of its own going over the network. playwright-core
// drives it and never downloads a browser of its own.
'use strict';
const fs = require('fs');
const path = require('path');

const kFlags = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                '--disable-component-update', '--disable-sync'];

function findChromium() {
  if (process.env.TOVIX_CHROMIUM) return process.env.TOVIX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) { /* not here */ }
  }
  return null;
}

// A persistent context over userDataDir (a fresh folder: the tests start
// the browser again on it to find what the page kept).
function launch(playwright, userDataDir, options) {
  return playwright.chromium.launchPersistentContext(userDataDir, Object.assign({
    executablePath: findChromium(),
    headless: true,
    // Chromium's sandbox cannot start as root; only then does playwright
    // pass --no-sandbox.
    chromiumSandbox: process.getuid() !== 0,
    args: kFlags,
    viewport: { width: 1024, height: 640 },
  }, options));
}

module.exports = { findChromium, launch };
