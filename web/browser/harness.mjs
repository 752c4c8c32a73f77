// What the browser tests share: their command line, loopback ports and listeners, the
// programs they start (each stopped at the end), the gateway, the headless browser, and one
// case's run with its watchdog. A case is a module that calls runCase().

import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, mkdirSync, readFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { delimiter, join } from 'node:path';

export const SKIPPED = 77;
export const BROWSER = '/usr/lib/chromium/chromium-headless-shell';
// One step's wait: a box to appear, a program to listen or to end.
export const STEP_MS = 15000;
// A Windows server under Wine starts in tens of milliseconds with a warm prefix, but in
// seconds when Wine has to start its own server or set up the prefix first.
const EMULATED_START_MS = 60000;

export function argument(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at >= 0 && at + 1 < process.argv.length) return process.argv[at + 1];
  if (fallback !== undefined) return fallback;
  throw new Error(`${name} is needed`);
}

export function programOnPath(name) {
  for (const folder of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(folder, name);
    try {
      accessSync(candidate, constants.X_OK);
      return candidate;
    } catch { /* not in this folder */ }
  }
  return null;
}

export function skip(name, why) {
  console.log(`${name}: skipped: ${why}`);
  process.exit(SKIPPED);
}

export function withTimeout(promise, what, ms = STEP_MS) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`timed out: ${what}`)), ms); });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The loopback TCP sockets of this network namespace by local port: [{port, listening}].
function tcpSockets() {
  const found = [];
  for (const file of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text;
    try { text = readFileSync(file, 'utf8'); } catch { continue; }
    for (const line of text.split('\n').slice(1)) {
      const fields = line.trim().split(/\s+/);
      if (fields.length < 4) continue;
      const port = parseInt(fields[1].split(':').pop(), 16);
      found.push({ port, listening: fields[3] === '0A' });
    }
  }
  return found;
}

// A loopback port that no socket uses now, below the ephemeral range: a port there that a
// program's own outgoing connection takes could be handed out again, and a connect retried
// to it can connect to itself before the server listens (Linux's range is 32768-60999). A Windows server under Wine binds without SO_REUSEADDR, so a port
// that still has a closed connection in TIME-WAIT is passed over too.
// NOTE: from 12000 to 19999: the C++ and Python test programs claim theirs from 20000 to
// 32000 with file locks that Node cannot take, and a claimed port is free until its
// program listens; a browser case that took it in between would take another test's
// terminal.
const LOWEST_PORT = 12000;
const PORTS = 8000;
export async function freePort() {
  for (let tries = 0; tries < 100; ++tries) {
    const port = LOWEST_PORT + Math.floor(Math.random() * PORTS);
    if (tcpSockets().some((s) => s.port === port)) continue;
    const bound = await new Promise((resolve) => {
      const probe = createServer();
      probe.once('error', () => resolve(false));
      probe.listen(port, '127.0.0.1', () => probe.close(() => resolve(true)));
    });
    if (bound) return port;
  }
  throw new Error('no free loopback port');
}

// Until something listens on the port. Read from the kernel's table, not by connecting: a
// server that serves one terminal would take a probe's connection as its terminal.
export function waitForListener(port, what, ms = STEP_MS) {
  return withTimeout((async () => {
    while (!tcpSockets().some((s) => s.port === port && s.listening)) await sleep(25);
  })(), what, ms);
}

// A program the case started: its exit as a promise (the code, or "signal NAME"), and its
// standard output and error as one text.
function startChild(program, args, options) {
  const child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'], ...options });
  child.log = '';
  child.exited = new Promise((resolve) => {
    child.on('exit', (code, signal) => resolve(signal ? `signal ${signal}` : code));
    child.on('error', (error) => { child.log += `cannot start: ${error.message}\n`; resolve(`not started`); });
  });
  child.stdout.on('data', (d) => { child.log += d; });
  child.stderr.on('data', (d) => { child.log += d; });
  // Until the log matches a pattern (the match) or a test of the whole log (its result).
  child.waitForLog = (test, what, ms = STEP_MS) => withTimeout(new Promise((resolve, reject) => {
    const look = () => {
      const found = test instanceof RegExp ? test.exec(child.log) : test(child.log);
      if (found) { child.stdout.off('data', look); child.stderr.off('data', look); resolve(found); }
    };
    child.stdout.on('data', look);
    child.stderr.on('data', look);
    child.exited.then((code) => { look(); reject(new Error(`${what}: ${program} ended with ${code}`)); });
    look();
  }), what, ms);
  return child;
}

export class Harness {
  constructor(name) {
    this.name = name;
    this.failed = false;
    this.children = [];
    this.cleanUps = [];  // first steps of the clean-up: processes that others started
    this.browser = null;
    this.launcher = argument('--launcher', '');
    // How long a server takes to start and to end; longer under an emulator.
    this.serverMs = this.launcher ? EMULATED_START_MS : STEP_MS;
  }

  expect(condition, what) {
    if (!condition) throw new Error(`expected: ${what}`);
  }

  start(program, args = [], options = {}) {
    const child = startChild(program, args, options);
    this.children.push(child);
    return child;
  }

  // Until the child listens on the port; an error when it ends first.
  listening(child, port, what, ms = STEP_MS) {
    return Promise.race([
      waitForListener(port, `${what} listening`, ms),
      child.exited.then((code) => { throw new Error(`${what} ended with ${code} before it listened`); }),
    ]);
  }

  // The application's server on its own port, run by the launcher when there is one; once
  // it listens.
  async startServer(rtserver) {
    const port = await freePort();
    const server = this.launcher ? this.start(this.launcher, [rtserver, String(port)])
                                 : this.start(rtserver, [String(port)]);
    await this.listening(server, port, 'the server', this.serverMs);
    server.address = `127.0.0.1:${port}`;
    return server;
  }

  // rtweb in front of the server address, on a port of its own; with its page's address.
  async startGateway(rtweb, serverAddress, options = []) {
    const gateway = this.start(rtweb, ['--server', serverAddress, '--listen', '127.0.0.1:0', ...options]);
    // The whole address: the note may come in more than one piece.
    gateway.url = (await gateway.waitForLog(/open (https?:\/\/\S+\/)\s/, 'the gateway listening'))[1];
    return gateway;
  }

  // The gateway stops cleanly on SIGTERM, and its notes never hold a token.
  async stopGateway(gateway) {
    gateway.kill('SIGTERM');
    const stopped = await withTimeout(gateway.exited, 'the gateway\'s stop');
    this.expect(stopped === 0, `the gateway's exit code 0 after SIGTERM (it was ${stopped})`);
    this.expect(!/Sanitizer/.test(gateway.log), 'no sanitizer report from the gateway');
    this.expect(!/[0-9a-f]{64}/.test(gateway.log), 'no token in the gateway\'s notes');
  }

  async launchBrowser(puppeteer, extraArgs = []) {
    const args = process.getuid && process.getuid() === 0 ? ['--no-sandbox'] : [];
    this.browser = await puppeteer.launch({ executablePath: BROWSER, headless: 'shell', args: [...args, ...extraArgs] });
    return this.browser;
  }

  // A new tab of the browser, sized as a small desktop; a script error on it fails the case.
  async newTab() {
    const tab = await this.browser.newPage();
    tab.setDefaultTimeout(STEP_MS);
    tab.on('pageerror', (error) => { this.failed = true; console.error(`${this.name}: page error: ${error.message}`); });
    await tab.setViewport({ width: 1024, height: 700 });
    return tab;
  }

  async cleanUp() {
    if (this.browser) await this.browser.close().catch(() => {});
    this.browser = null;
    for (const step of this.cleanUps) step();
    const running = this.children.filter((c) => c.exitCode === null && c.signalCode === null);
    for (const child of running) child.kill('SIGTERM');
    await withTimeout(Promise.all(running.map((c) => c.exited)), 'the programs\' stop', 5000)
      .catch(() => { for (const child of running) child.kill('SIGKILL'); });
  }

  dumpLogs() {
    for (const child of this.children) console.error(`--- ${child.spawnargs.join(' ')}:\n${child.log}`);
  }
}

// Skips (77) where the browser or puppeteer-core is not installed; else puppeteer.
export async function loadPuppeteer(name) {
  if (!existsSync(BROWSER))
    skip(name, `no ${BROWSER} (apt-get install chromium-headless-shell; tools/install-deps.sh)`);
  try {
    return (await import('puppeteer-core')).default;
  } catch {
    skip(name, 'no puppeteer-core in web/browser/node_modules (npm ci there; tools/install-deps.sh)');
  }
}

// Runs one case with the browser launched (with `browserArgs` besides the usual ones),
// within its watchdog; exits 0 when it passed. Every program it started is stopped, and
// their output shown when it failed.
export async function runCase(name, watchdogMs, body, browserArgs = []) {
  const puppeteer = await loadPuppeteer(name);
  const harness = new Harness(name);
  const watchdog = setTimeout(() => {
    console.error(`${name}: watchdog: not done in ${watchdogMs / 1000} s`);
    harness.dumpLogs();
    harness.cleanUp().finally(() => process.exit(1));
  }, watchdogMs);
  try {
    await harness.launchBrowser(puppeteer, browserArgs);
    const said = await body(harness);
    if (!harness.failed) console.log(`${name}: passed${said ? `; ${said}` : ''}`);
  } catch (error) {
    harness.failed = true;
    console.error(`${name}: ${error.stack ?? error}`);
  }
  if (harness.failed) harness.dumpLogs();
  await harness.cleanUp();
  clearTimeout(watchdog);
  process.exit(harness.failed ? 1 : 0);
}

// The folder for a case's pictures, made when missing.
export function picturesFolder() {
  const folder = argument('--artifacts');
  mkdirSync(folder, { recursive: true });
  return folder;
}
