// The page takes a WebSocket message that is an array of messages, each handled in order
// as if it had come alone. The tab's WebSocket is wrapped so that what the real gateway
// sends within BATCH_MS reaches the page as one array: the session's token and the
// snapshot inside batches, a box, a reload that comes back with the token from a batch to
// the same box, an MDI child, the frame closed with Yes.
//
//   node batches.mjs --rtserver PATH --rtweb PATH --artifacts DIR

import { argument, picturesFolder, runCase, withTimeout } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const BATCH_MS = 30;

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

// Runs in the tab before its scripts: the page's WebSocket, with what comes in gathered.
function batchIncoming(batchMs) {
  const Real = WebSocket;
  window.largestBatch = 0;
  window.WebSocket = class extends Real {
    constructor(...args) {
      super(...args);
      this.gathered = [];
      this.listeners = [];
      super.addEventListener('message', (event) => {
        // The gateway batches too: a batch of its own joins the one gathered here.
        const data = JSON.parse(event.data);
        const first = this.gathered.length === 0;
        this.gathered.push(...(Array.isArray(data) ? data : [data]));
        if (first) setTimeout(() => this.deliver(), batchMs);
      });
      // What came before the close is the page's before the close.
      super.addEventListener('close', () => this.deliver());
    }

    deliver() {
      if (!this.gathered.length) return;
      const batch = this.gathered;
      this.gathered = [];
      window.largestBatch = Math.max(window.largestBatch, batch.length);
      const message = new MessageEvent('message', { data: JSON.stringify(batch) });
      for (const listener of this.listeners) listener.call(this, message);
    }

    addEventListener(type, listener, options) {
      if (type === 'message') this.listeners.push(listener);
      else super.addEventListener(type, listener, options);
    }
  };
}

await runCase('web batches', 90000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address);
  const demo = new DemoPage(await h.newTab(), pictures);
  const tab = demo.tab;
  await tab.evaluateOnNewDocument(batchIncoming, BATCH_MS);
  await demo.open(gateway.url);
  await demo.frameShown();
  h.expect(/^[0-9a-f]{64}$/.test(await demo.token() ?? ''), 'the token kept from a batch');

  await demo.menu('File', 'MessageBox');
  await demo.box('Menu command: msgbox');
  await tab.reload();
  await demo.frameShown();
  const box = await demo.box('Menu command: msgbox');
  await demo.picture('box-after-reload');
  await demo.press(box, 'OK');
  await demo.noBox();

  // The child and its widgets come as one burst of messages.
  await demo.menu('File', 'Create MDI Child');
  const edit = await tab.waitForSelector('.mdi-child:not([hidden]) input.edit');
  h.expect((await edit.evaluate((e) => e.value)) === 'Hello', 'the MDI child\'s edit with its text');
  const largest = await tab.evaluate(() => window.largestBatch);
  h.expect(largest > 1, `messages came in batches (the largest had ${largest})`);

  await demo.closeWithYes();
  const code = await withTimeout(server.exited, 'the server\'s exit', h.serverMs);
  h.expect(code === 0, `the server's exit code 0 (it was ${code})`);
  await h.stopGateway(gateway);
  return `batches of up to ${largest} messages`;
});
