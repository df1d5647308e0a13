// The picture of the page in the README (docs/web/page.png): TovixRead's
// report of the road's tovix.cfg, opened from the disk, as headless
// Chromium shows the page.
//   node tests/web/page_picture.js [site folder] [picture]
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const root = path.join(__dirname, '..', '..');
const playwright = require(path.join(root, 'node_modules', 'playwright-core'));
const { serve } = require('./static_server.js');
const { launch } = require('./chromium.js');

const site = path.resolve(process.argv[2] || path.join(root, 'build-web', 'site'));
const picture = path.resolve(process.argv[3] || path.join(root, 'docs', 'web', 'page.png'));
const kRoadFile = '2.17\r\nB0\r\n&G0\r\n&K0\r\nM0\r\nS11=70\r\n&A1\r\n&P0\r\n';

(async () => {
  const server = await serve(site);
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'tovix-picture-'));
  const context = await launch(playwright, userDataDir, { viewport: { width: 960, height: 600 } });
  try {
    const page = context.pages()[0] || await context.newPage();
    await page.goto(server.url + '#none');
    await page.setInputFiles('#open', { name: 'tovix.cfg', mimeType: 'application/octet-stream',
                                        buffer: Buffer.from(kRoadFile, 'latin1') });
    await page.waitForFunction(() => TovixPage.waiting(), null, { timeout: 20000 });
    fs.mkdirSync(path.dirname(picture), { recursive: true });
    await page.screenshot({ path: picture });
    console.log(`the page's picture: ${picture}`);
  } finally {
    await context.close();
    await server.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
