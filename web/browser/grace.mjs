// A page that stays away longer than the grace period: the gateway (with a grace period of
// 2 s) closes the server connection, the server ends as it does when its terminal is lost
// (exit code 1), not before the grace period is over, and a tab that comes back with the
// old token is told that the session is no longer there instead of getting a frame. With
// the gateway's bound at one session, a second tab is told why it gets none.
//
//   node grace.mjs --rtserver PATH --rtweb PATH --artifacts DIR

import { argument, picturesFolder, runCase, withTimeout } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const GRACE_S = 2;
// Counted from just before the tab is closed, so the session cannot have been detached
// sooner; a little slack for the clocks of two processes.
const EARLIEST_END_MS = GRACE_S * 1000 - 50;

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

await runCase('web grace', 60000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address, ['--grace', String(GRACE_S), '--max-sessions', '1']);
  const demo = new DemoPage(await h.newTab(), pictures);
  await demo.open(gateway.url);
  await demo.frameShown();
  await demo.menu('File', 'MessageBox');
  await demo.box('Menu command: msgbox');
  await demo.picture('box-waits');
  const token = await demo.token();

  // At the gateway's bound of one session, another tab is told why it gets none.
  const turnedAway = new DemoPage(await h.newTab(), pictures, 'bound-');
  await turnedAway.open(gateway.url);
  await turnedAway.tab.waitForSelector('#notice:not([hidden])');
  await turnedAway.picture('no-session');
  const refusal = await turnedAway.notice();
  h.expect(refusal.startsWith('The application could not be opened: the gateway holds as many sessions as it may'),
           `the tab past the bound told why (it read "${refusal}")`);
  h.expect(await turnedAway.tab.$('.frame') === null, 'no frame for the tab past the bound');
  await turnedAway.tab.close();

  const closed = Date.now();
  await demo.tab.close();
  const code = await withTimeout(server.exited, 'the server\'s end after the grace period', GRACE_S * 1000 + h.serverMs);
  const waited = Date.now() - closed;
  h.expect(code === 1, `the server's exit code 1, its terminal lost (it was ${code})`);
  h.expect(waited >= EARLIEST_END_MS, `the session kept for the grace period (the server ended after ${waited} ms)`);
  await gateway.waitForLog(/closed: its page did not come back in time/, 'the gateway\'s note of the expiry');

  const late = new DemoPage(await h.newTab(), pictures, 'late-');
  await late.open(gateway.url, token);
  await late.tab.waitForSelector('#notice:not([hidden])');
  await late.picture('session-gone');
  h.expect((await late.notice()).includes('no longer there'), 'the late tab told that the session is gone');
  h.expect(await late.tab.$('.frame') === null, 'no frame for the late tab');
  h.expect(await late.tab.$('.msgbox') === null, 'no box for the late tab');
  h.expect(await late.tab.$eval('#notice-again', (e) => !e.hidden), 'a way to start again');
  await h.stopGateway(gateway);
  return `the server ended ${waited} ms after the tab closed`;
});
