// The demo's tour in a real headless browser, against the real gateway and the real server:
// every menu command with its box answered (one through the keyboard), the widgets dialog
// ended by Return, a reload in the middle of a dialog run and of a message box that carries
// on, the layout test closed by its close box, a second tab with the token taking over, a
// WebSocket dropped for a message past the bound that the page re-opens by itself, the
// frame's close answered No and then Yes, the server's exit code 0. Screenshots go to the
// artifacts folder.
//
//   node tour.mjs --rtserver PATH --rtweb PATH --artifacts DIR
//
// Exits 77 (skipped) only when the browser or puppeteer-core is not installed here.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';

const SKIPPED = 77;
const WATCHDOG_MS = 15000;
const BROWSER = '/usr/lib/chromium/chromium-headless-shell';

function argument(name) {
  const at = process.argv.indexOf(name);
  if (at < 0 || at + 1 >= process.argv.length) throw new Error(`${name} is needed`);
  return process.argv[at + 1];
}

if (!existsSync(BROWSER)) {
  console.log(`web tour: skipped: no ${BROWSER} (apt-get install chromium-headless-shell; tools/install-deps.sh)`);
  process.exit(SKIPPED);
}
let puppeteer;
try {
  puppeteer = (await import('puppeteer-core')).default;
} catch {
  console.log('web tour: skipped: no puppeteer-core in web/browser/node_modules (npm ci there; tools/install-deps.sh)');
  process.exit(SKIPPED);
}

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const artifacts = argument('--artifacts');
mkdirSync(artifacts, { recursive: true });

// A loopback port that nothing listens on now.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

function withTimeout(promise, what, ms = WATCHDOG_MS) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

const children = [];
function start(program, args) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve(signal ? `signal ${signal}` : code)));
  child.log = '';
  child.stdout.on('data', (d) => { child.log += d; });
  child.stderr.on('data', (d) => { child.log += d; });
  children.push(child);
  return child;
}

let browser;
let gateway;
let failed = false;
const serverPort = await freePort();
const server = start(rtserver, [String(serverPort)]);
try {
  // The server listens once it has started; the gateway connects when the page attaches.
  await withTimeout((async () => {
    for (;;) {
      const ok = await new Promise((resolve) => {
        const s = createServer();
        s.once('error', () => resolve(true));  // taken: the server listens
        s.listen(serverPort, '127.0.0.1', () => s.close(() => resolve(false)));
      });
      if (ok) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  })(), 'the server listening');
  gateway = start(rtweb, ['--server', `127.0.0.1:${serverPort}`, '--listen', '127.0.0.1:0']);
  const url = await withTimeout(new Promise((resolve) => {
    gateway.stderr.on('data', () => {
      const found = /open (http:\/\/\S+)/.exec(gateway.log);
      if (found) resolve(found[1]);
    });
  }), 'the gateway listening');

  const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
  browser = await puppeteer.launch({ executablePath: BROWSER, headless: 'shell', args });
  let page = await browser.newPage();
  page.setDefaultTimeout(WATCHDOG_MS);
  page.on('pageerror', (error) => { failed = true; console.error(`web tour: page error: ${error.message}`); });
  await page.setViewport({ width: 1024, height: 700 });
  let shot = 0;
  const picture = async (name) => page.screenshot({ path: join(artifacts, `${String(++shot).padStart(2, '0')}-${name}.png`) });

  const frameShown = () => page.waitForSelector('.frame:not([hidden]) .menubar .menu-title');
  const menu = async (title, item) => {
    const titles = await page.$$('.menubar > .menu-title');
    for (const t of titles) {
      if ((await t.evaluate((e) => e.textContent)).startsWith(title)) {
        await t.click();
        const entry = await page.waitForSelector(`xpath/.//div[@role="menuitem" and normalize-space(.)="${item}"]`);
        await entry.click();
        return;
      }
    }
    throw new Error(`no menu ${title}`);
  };
  const box = (text) => page.waitForSelector(`xpath/.//div[@role="alertdialog" and .//div[@class="msgbox-text" and .="${text}"]]`);
  const noBox = () => page.waitForFunction(() => !document.querySelector('.msgbox'));
  const press = async (boxEl, caption) => {
    const button = await boxEl.waitForSelector(`xpath/.//button[@aria-label="${caption}"]`);
    await button.click();
  };
  const expect = (condition, what) => { if (!condition) throw new Error(`expected: ${what}`); };

  await page.goto(url);
  await frameShown();
  expect((await page.title()) === 'Remote terminal demo application', 'the frame\'s title as the page\'s');
  expect(await page.$('[role="menubar"] [role="menuitem"]') !== null, 'ARIA roles of the menu');
  await picture('frame');

  // A click on the frame's client area.
  await page.mouse.click(500, 400);
  let b = await box("You've pressed mouse button");
  await picture('click-box');
  await press(b, 'OK');
  await noBox();

  await menu('File', 'MessageBox');
  b = await box('Menu command: msgbox');
  // A reload while the box waits: the same box again, answered in the new page.
  await page.reload();
  await frameShown();
  b = await box('Menu command: msgbox');
  await picture('msgbox-after-reload');
  await page.keyboard.press('Enter');  // the default button
  await noBox();

  // The keyboard reaches the menu: F10, over to Help, down to About, Return.
  await page.keyboard.press('F10');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  expect(await page.evaluate(() => document.activeElement.textContent) === 'About', 'About focused by the keyboard');
  await page.keyboard.press('Enter');
  b = await page.waitForSelector('.msgbox');
  expect(await b.evaluate((e) => e.getAttribute('aria-modal')) === 'true', 'a box modal');
  await picture('about');
  await page.keyboard.press('Escape');
  await noBox();

  await menu('File', 'Create MDI Child');
  await page.waitForSelector('.mdi-child:not([hidden]) input.edit');
  // Moved by its title bar inside the MDI client.
  const child = await page.$('.mdi-child');
  const before = await child.boundingBox();
  const bar = await child.$('.titlebar');
  const barBox = await bar.boundingBox();
  await page.mouse.move(barBox.x + 40, barBox.y + 10);
  await page.mouse.down();
  await page.mouse.move(barBox.x + 140, barBox.y + 70, { steps: 5 });
  await page.mouse.up();
  const after = await child.boundingBox();
  expect(Math.round(after.x - before.x) === 100 && Math.round(after.y - before.y) === 60, 'the MDI child moved by its title bar');
  await picture('mdi-child');

  await menu('File', 'Widgets');
  await page.waitForSelector('.dialog[aria-modal="true"]:not([hidden]) input.edit');
  expect(await page.$eval('#desktop', (e) => e.inert), 'the frame inert under the dialog run');
  await picture('widgets');
  // A reload in the middle of the run: the dialog comes back, modal, with its texts.
  await page.reload();
  await frameShown();
  const name = await page.waitForSelector('.dialog[aria-modal="true"]:not([hidden]) input[name="name"]');
  expect((await name.evaluate((e) => e.value)) === 'Arvid', 'the edit\'s text after the reload');
  await name.click({ clickCount: 3 });
  await page.keyboard.type('Ada');
  await page.keyboard.press('Enter');  // the dialog's first button, OK
  await page.waitForFunction(() => !document.querySelector('.dialog[aria-modal="true"]'));

  await menu('File', 'Test layout');
  const layout = await page.waitForSelector('xpath/.//div[@role="dialog" and .//span[@class="title" and .="Layout test"]]');
  await page.waitForFunction((e) => !e.hidden, {}, layout);
  await picture('layout');
  await (await layout.$('.close-box')).click();
  await page.waitForFunction(() => ![...document.querySelectorAll('.dialog .title')].some((t) => t.textContent === 'Layout test'));

  // A second tab that presents the token takes the session over; the first is told.
  const token = await page.evaluate(() => sessionStorage.getItem('rtweb-token'));
  expect(/^[0-9a-f]{64}$/.test(token), 'the token in the tab\'s storage');
  const second = await browser.newPage();
  second.setDefaultTimeout(WATCHDOG_MS);
  await second.setViewport({ width: 1024, height: 700 });
  await second.evaluateOnNewDocument((t) => sessionStorage.setItem('rtweb-token', t), token);
  await second.goto(url);
  await second.waitForSelector('.frame:not([hidden]) .mdi-child:not([hidden])');
  await page.waitForSelector('#notice:not([hidden])');
  expect((await page.$eval('#notice-text', (e) => e.textContent)).includes('another window'), 'the first tab told');
  await picture('taken-over');
  await page.close();
  page = second;

  // A message past the gateway's bound (a pasted text of 9000 characters) drops the
  // WebSocket; the page comes back by itself with its token and carries on from the tree.
  const edit = await page.waitForSelector('.mdi-child input.edit');
  await edit.evaluate((e) => { e.value = 'x'.repeat(9000); e.dispatchEvent(new Event('input')); });
  await page.waitForSelector('#status:not([hidden])');
  await page.waitForSelector('#status[hidden]');
  await page.waitForFunction(() => document.querySelector('.mdi-child input.edit')?.value === 'Hello');
  expect(!(await page.$eval('#desktop', (e) => e.inert)), 'the frame usable again after coming back');

  // The frame's close: No keeps it, then Yes ends the application.
  const closeFrame = async () => {
    for (let tries = 0; tries < 50; ++tries) {
      await (await page.$('.frame > .titlebar .close-box')).click();
      const found = await page.waitForSelector('.msgbox', { timeout: 300 }).catch(() => null);
      if (found) return found;
    }
    throw new Error('no close question');
  };
  b = await closeFrame();
  await picture('close-question');
  await press(b, 'No');
  await noBox();
  b = await closeFrame();
  await press(b, 'Yes');
  await page.waitForSelector('#notice:not([hidden])');
  await picture('ended');
  const code = await withTimeout(server.exited, 'the server\'s exit');
  expect(code === 0, `the server's exit code 0 (it was ${code})`);
  // The gateway stops cleanly on SIGTERM, every session closed.
  gateway.kill('SIGTERM');
  const stopped = await withTimeout(gateway.exited, 'the gateway\'s stop');
  expect(stopped === 0, `the gateway's exit code 0 after SIGTERM (it was ${stopped})`);
  expect(!/Sanitizer/.test(gateway.log), 'no sanitizer report from the gateway');
  expect(!/[0-9a-f]{64}/.test(gateway.log), 'no token in the gateway\'s notes');
  console.log(`web tour: passed; ${shot} pictures in ${artifacts}`);
} catch (error) {
  failed = true;
  console.error(`web tour: ${error.stack ?? error}`);
  for (const child of children) console.error(`--- ${child.spawnargs[0]}:\n${child.log}`);
} finally {
  if (browser) await browser.close().catch(() => {});
  for (const child of children) if (child.exitCode === null) child.kill();
}
process.exit(failed ? 1 : 0);
