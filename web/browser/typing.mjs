// Typing at full speed against the real gateway and server: 300 characters typed into the
// demo's MDI child with no delay between keys, and 300 inserted at once (a paste, an
// autofill, a barcode scanner), each followed at once by a click on the frame. The page
// sends the edit's newest text before the click (one text for what was inserted at once),
// the click gets its box, and the gateway holds the whole text for the server: a reload,
// which starts from the gateway's tree, shows it. Then what the gateway refuses is shown on the
// page: a click on a button that nothing listens to, and clicks past the session's rate.
//
//   node typing.mjs --rtserver PATH --rtweb PATH --artifacts DIR

import { argument, picturesFolder, runCase, sleep } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const CHARACTERS = 300;
// More clicks at once than the gateway's burst of actions (100).
const FLOOD_CLICKS = 150;
// Long enough for the gateway's bucket of actions to take a few clicks again (50 a second).
const REFILL_MS = 1000;

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

// A text of `n` characters that shows where one went missing.
function sample(n, seed) {
  let text = '';
  for (let i = 0; i < n; ++i) text += String.fromCharCode(97 + ((i * 7 + seed) % 26));
  return text;
}

// Runs in the tab before its scripts: every message the page sends, kept in order.
function recordSent() {
  const send = WebSocket.prototype.send;
  window.sent = [];
  WebSocket.prototype.send = function (data) {
    window.sent.push(JSON.parse(data));
    return send.call(this, data);
  };
}

// texts: how many text messages the page may send for the round, when that is known.
const ROUNDS = [
  {
    name: 'typed',
    async enter(tab, edit, text) {
      await edit.focus();
      await edit.evaluate((e) => e.select());
      await tab.keyboard.type(text, { delay: 0 });
    },
  },
  {
    name: 'inserted',
    texts: 1,
    async enter(tab, edit, text) {
      await edit.evaluate((e, t) => {
        e.value = '';
        for (const c of t) {
          e.value += c;
          e.dispatchEvent(new InputEvent('input', { inputType: 'insertText', data: c }));
        }
      }, text);
    },
  },
];

await runCase('web typing', 150000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address);
  const demo = new DemoPage(await h.newTab(), pictures);
  const tab = demo.tab;
  await tab.evaluateOnNewDocument(recordSent);
  await demo.open(gateway.url);
  await demo.frameShown();
  await demo.menu('File', 'Create MDI Child');
  const editSelector = '.mdi-child:not([hidden]) input.edit';
  await tab.waitForSelector(editSelector);

  const counts = [];
  for (const [seed, round] of ROUNDS.entries()) {
    const text = sample(CHARACTERS, seed);
    await tab.evaluate(() => { window.sent = []; });
    await round.enter(tab, await tab.$(editSelector), text);
    h.expect((await tab.$eval(editSelector, (e) => e.value)) === text, `${round.name}: the page shows all ${CHARACTERS}`);
    // A click on the frame's client area right after the last key.
    await tab.mouse.click(700, 500);
    const box = await demo.box("You've pressed mouse button");
    await demo.picture(`${round.name}-box`);
    // The edit's newest text went before the click, and nothing of it after.
    const sent = await tab.evaluate(() => window.sent);
    const click = sent.findIndex((m) => m.kind === 'click');
    const texts = sent.slice(0, click).filter((m) => m.kind === 'text');
    h.expect(texts.length > 0 && texts[texts.length - 1].text === text, `${round.name}: the whole text sent before the click`);
    h.expect(!sent.slice(click).some((m) => m.kind === 'text'), `${round.name}: no text sent after the click`);
    counts.push(`${round.name} in ${texts.length} text message(s)`);
    if (round.texts !== undefined)
      h.expect(texts.length === round.texts, `${round.name}: ${round.texts} text message(s) (the page sent ${texts.length})`);
    await demo.press(box, 'OK');
    await demo.noBox();
    // The page that comes back starts from the gateway's tree: the text the server reads.
    await tab.reload();
    await demo.frameShown();
    const held = await (await tab.waitForSelector(editSelector)).evaluate((e) => e.value);
    h.expect(held === text, `${round.name}: the gateway holds all ${CHARACTERS} characters ` +
                            `(it held ${held.length}: ${JSON.stringify(held.slice(-20))} at the end)`);
  }

  // A click on the MDI child's OK, which nothing on the server listens to: the page says so.
  await (await tab.$('xpath/.//div[contains(@class, "mdi-child")]//button[normalize-space(.)="OK"]')).click();
  const notice = await tab.waitForSelector('#refusal[role="alert"]:not([hidden])');
  const said = await notice.evaluate((e) => e.textContent);
  h.expect(/^The click was not carried out: nothing listens for clicks on button \d+\.$/.test(said),
           `the refused click shown (the page said "${said}")`);
  await demo.picture('refused-click');

  // Clicks past the session's rate are refused for it, and the page says that too.
  await tab.$eval('xpath/.//div[contains(@class, "mdi-child")]//button[normalize-space(.)="Cancel"]', (b, n) => {
    for (let i = 0; i < n; ++i) b.click();
  }, FLOOD_CLICKS);
  await tab.waitForFunction(() => /rate/.test(document.getElementById('refusal').textContent));
  const flooded = await tab.$eval('#refusal', (e) => e.textContent);
  h.expect(flooded.startsWith('The click was not carried out: '), `the click past the rate shown (the page said "${flooded}")`);
  await demo.picture('refused-rate');

  await sleep(REFILL_MS);
  await demo.closeWithYes();
  await h.stopGateway(gateway);
  return `${CHARACTERS} characters ${counts.join(', ')}`;
});
