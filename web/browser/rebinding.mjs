// A web site whose name a rebinding DNS answer points at 127.0.0.1 (as any page a user
// visits can have): the gateway does not serve it its page, and no session opens for it;
// the same name, once the operator allows it (--allow-host), is served as usual.
//
//   node rebinding.mjs --rtserver PATH --rtweb PATH --artifacts DIR

import { argument, picturesFolder, runCase } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const FOREIGN = 'rebound.example';

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

await runCase('web rebinding', 60000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address);
  const foreign = gateway.url.replace('127.0.0.1', FOREIGN);

  const tab = await h.newTab();
  const response = await tab.goto(foreign);
  h.expect(response.status() === 421, `the foreign name answered 421 (it was ${response.status()})`);
  h.expect(await tab.$('.frame') === null, 'no frame under the foreign name');
  // Its script could still try the WebSocket under that name: refused before any attach.
  const opened = await tab.evaluate((url) => new Promise((resolve) => {
    const socket = new WebSocket(url);
    socket.onopen = () => { socket.close(); resolve(true); };
    socket.onerror = () => resolve(false);
  }), foreign.replace('http:', 'ws:') + 'session');
  h.expect(!opened, 'no WebSocket under the foreign name');
  await tab.close();
  h.expect(!/ opened\b/.test(gateway.log), `no session opened (the gateway noted: ${gateway.log})`);
  await h.stopGateway(gateway);

  // Allowed by the operator, the same name is the application's.
  const allowing = await h.startGateway(rtweb, server.address, ['--allow-host', FOREIGN]);
  const demo = new DemoPage(await h.newTab(), pictures);
  await demo.open(allowing.url.replace('127.0.0.1', FOREIGN));
  await demo.frameShown();
  await demo.picture('allowed-name');
  await demo.menu('File', 'Exit');
  const code = await server.exited;
  h.expect(code === 0, `the server's exit code 0 after Exit (it was ${code})`);
  await h.stopGateway(allowing);
  return `${FOREIGN} refused, then served once allowed`;
}, [`--host-resolver-rules=MAP ${FOREIGN} 127.0.0.1`]);
