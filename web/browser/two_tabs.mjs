// Two tabs are two sessions and two server processes: the demo behind
// systemd-socket-activate --accept (a fresh server per connection), two tabs opened without
// a token, one of which creates an MDI child while the other opens a message box; each sees
// only its own tree, the activator started two servers, and both end with exit code 0 once
// their frames are closed with Yes.
//
//   node two_tabs.mjs --rtserver PATH --rtweb PATH --artifacts DIR
//
// Exits 77 (skipped) where systemd-socket-activate (Debian's systemd), the browser or
// puppeteer-core is not installed.

import { argument, freePort, picturesFolder, programOnPath, runCase, skip } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const NAME = 'web two tabs';
const activate = programOnPath('systemd-socket-activate');
if (!activate) skip(NAME, 'no systemd-socket-activate (Debian\'s systemd)');

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

// The servers the activator started, by pid, with their exit codes once they died.
function servers(log) {
  const found = new Map();
  for (const m of log.matchAll(/Spawned .* as PID (\d+)\./g)) found.set(Number(m[1]), null);
  for (const m of log.matchAll(/Child (\d+) died with code (\d+)/g)) found.set(Number(m[1]), Number(m[2]));
  return found;
}

await runCase(NAME, 90000, async (h) => {
  const port = await freePort();
  const activator = h.start(activate, ['-l', `127.0.0.1:${port}`, '--accept', rtserver]);
  // A server still running at the end (the case failed) is stopped while the activator,
  // which reaps them, still runs: a pid that it reported dead is never signalled.
  h.cleanUps.push(() => {
    for (const [pid, code] of servers(activator.log)) {
      if (code === null) try { process.kill(pid, 'SIGTERM'); } catch { /* gone meanwhile */ }
    }
  });
  await h.listening(activator, port, 'the activator');
  const gateway = await h.startGateway(rtweb, `127.0.0.1:${port}`);

  const one = new DemoPage(await h.newTab(), pictures, 'one-');
  const two = new DemoPage(await h.newTab(), pictures, 'two-');
  await one.open(gateway.url);
  await one.frameShown();
  await two.open(gateway.url);
  await two.frameShown();
  await activator.waitForLog((log) => servers(log).size >= 2, 'two servers started');
  h.expect(servers(activator.log).size === 2, 'two servers started by the activator, one per tab');
  const [oneToken, twoToken] = [await one.token(), await two.token()];
  h.expect(/^[0-9a-f]{64}$/.test(oneToken) && /^[0-9a-f]{64}$/.test(twoToken) && oneToken !== twoToken,
           'two sessions, each with its own token');

  await one.menu('File', 'Create MDI Child');
  await one.tab.waitForSelector('.mdi-child:not([hidden]) input.edit');
  await two.menu('File', 'MessageBox');
  const box = await two.box('Menu command: msgbox');
  // The second tab's box came after the first tab's child: a change sent to the wrong page
  // would be there by now.
  await one.picture('mdi-child');
  await two.picture('box');
  h.expect(await two.tab.$('.mdi-child') === null, 'no MDI child in the second tab');
  h.expect(await one.tab.$('.msgbox') === null, 'no box in the first tab');
  h.expect(!(await one.tab.$eval('#desktop', (e) => e.inert)), 'the first tab not held by the second\'s box');
  await two.press(box, 'OK');
  await two.noBox();

  await one.closeWithYes();
  await two.closeWithYes();
  await activator.waitForLog((log) => [...servers(log).values()].every((code) => code !== null),
                            'both servers ended', h.serverMs);
  const ended = servers(activator.log);
  h.expect(ended.size === 2 && [...ended.values()].every((code) => code === 0),
           `both servers' exit codes 0 (${JSON.stringify([...ended])})`);
  await h.stopGateway(gateway);
  return `servers ${[...ended.keys()].join(' and ')}`;
});
