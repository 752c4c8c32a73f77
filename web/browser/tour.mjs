// The demo's tour in a real headless browser, against the real gateway and the real server:
// every menu command with its box answered (one through the keyboard), Tab inside an MDI
// child, the widgets dialog with a click on the frame nested in its run and ended by
// Return, a reload in the middle of a dialog run and of a message box that carries
// on, the layout test closed by its close box, a second tab with the token taking over, a
// WebSocket dropped for a message past the bound that the page re-opens by itself, the
// frame's close answered No and then Yes, the server's exit code 0. Screenshots go to the
// artifacts folder.
//
//   node tour.mjs --rtserver PATH --rtweb PATH --artifacts DIR [--launcher PROGRAM]
//
// With a launcher the server runs under it (a Windows rtserver.exe under Wine). Exits 77
// (skipped) only when the browser or puppeteer-core is not installed here.

import { argument, picturesFolder, runCase, withTimeout } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

await runCase('web tour', 150000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address);
  let demo = new DemoPage(await h.newTab(), pictures);
  let page = demo.tab;

  await demo.open(gateway.url);
  await demo.frameShown();
  h.expect((await page.title()) === 'Remote terminal demo application', 'the frame\'s title as the page\'s');
  h.expect(await page.$('[role="menubar"] [role="menuitem"]') !== null, 'ARIA roles of the menu');
  await demo.picture('frame');

  // A click on the frame's client area.
  await page.mouse.click(500, 400);
  let b = await demo.box("You've pressed mouse button");
  await demo.picture('click-box');
  await demo.press(b, 'OK');
  await demo.noBox();

  await demo.menu('File', 'MessageBox');
  b = await demo.box('Menu command: msgbox');
  // A reload while the box waits: the same box again, answered in the new page.
  await page.reload();
  await demo.frameShown();
  b = await demo.box('Menu command: msgbox');
  await demo.picture('msgbox-after-reload');
  await page.keyboard.press('Enter');  // the default button
  await demo.noBox();

  // The keyboard reaches the menu: F10, over to Help, down to About, Return.
  await page.keyboard.press('F10');
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('ArrowDown');
  h.expect(await page.evaluate(() => document.activeElement.textContent) === 'About', 'About focused by the keyboard');
  await page.keyboard.press('Enter');
  b = await page.waitForSelector('.msgbox');
  h.expect(await b.evaluate((e) => e.getAttribute('aria-modal')) === 'true', 'a box modal');
  await demo.picture('about');
  await page.keyboard.press('Escape');
  await demo.noBox();

  await demo.menu('File', 'Create MDI Child');
  await page.waitForSelector('.mdi-child:not([hidden]) input.edit');
  // Moved by its title bar inside the MDI client.
  const child = await page.$('.mdi-child');
  const before = await child.boundingBox();
  const barBox = await (await child.$('.titlebar')).boundingBox();
  await page.mouse.move(barBox.x + 40, barBox.y + 10);
  await page.mouse.down();
  await page.mouse.move(barBox.x + 140, barBox.y + 70, { steps: 5 });
  await page.mouse.up();
  const after = await child.boundingBox();
  h.expect(Math.round(after.x - before.x) === 100 && Math.round(after.y - before.y) === 60, 'the MDI child moved by its title bar');
  await demo.picture('mdi-child');
  // Tab goes round inside the window that has the focus: OK, Cancel, the edit, OK again.
  await page.focus('.mdi-child input.edit');
  const stops = [];
  for (let i = 0; i < 3; ++i) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.closest('.mdi-child') ? document.activeElement.textContent || document.activeElement.value : null));
  }
  h.expect(stops.join('|') === 'OK|Cancel|Hello', `Tab inside the MDI child (it went ${stops.join(', ')})`);

  await demo.menu('File', 'Widgets');
  await page.waitForSelector('.dialog[aria-modal="true"]:not([hidden]) input.edit');
  h.expect(await page.$eval('#desktop', (e) => e.inert), 'the frame inert under the dialog run');
  await demo.picture('widgets');
  // A reload in the middle of the run: the dialog comes back, modal, with its texts.
  await page.reload();
  await demo.frameShown();
  const name = await page.waitForSelector('.dialog[aria-modal="true"]:not([hidden]) input[name="name"]');
  h.expect((await name.evaluate((e) => e.value)) === 'Arvid', 'the edit\'s text after the reload');
  // A click on the frame nested in the run (the frame is inert to the user, so it is
  // dispatched, as the Qt terminal's tour sends its click): the server answers it with a
  // box from inside its wait for the dialog; once that is answered the run goes on.
  await page.$eval('.frame-client', (e) => e.dispatchEvent(new MouseEvent('click', { bubbles: true })));
  b = await demo.box("You've pressed mouse button");
  await demo.picture('box-in-run');
  await demo.press(b, 'OK');
  await demo.noBox();
  h.expect(await page.$('.dialog[aria-modal="true"]:not([hidden]) input[name="name"]') !== null, 'the run going on after the nested box');
  await name.click({ clickCount: 3 });
  await page.keyboard.type('Ada');
  await page.keyboard.press('Enter');  // the dialog's first button, OK
  await page.waitForFunction(() => !document.querySelector('.dialog[aria-modal="true"]'));

  await demo.menu('File', 'Test layout');
  const layout = await page.waitForSelector('xpath/.//div[@role="dialog" and .//span[@class="title" and .="Layout test"]]');
  await page.waitForFunction((e) => !e.hidden, {}, layout);
  await demo.picture('layout');
  await (await layout.$('.close-box')).click();
  await page.waitForFunction(() => ![...document.querySelectorAll('.dialog .title')].some((t) => t.textContent === 'Layout test'));

  // A second tab that presents the token takes the session over; the first is told.
  const token = await demo.token();
  h.expect(/^[0-9a-f]{64}$/.test(token), 'the token in the tab\'s storage');
  const second = new DemoPage(await h.newTab(), pictures);
  await second.open(gateway.url, token);
  await second.tab.waitForSelector('.frame:not([hidden]) .mdi-child:not([hidden])');
  await page.waitForSelector('#notice:not([hidden])');
  h.expect((await demo.notice()).includes('another window'), 'the first tab told');
  await demo.picture('taken-over');
  await page.close();
  second.shots = demo.shots;
  demo = second;
  page = demo.tab;

  // A message past the gateway's bound (a pasted text of 9000 characters) drops the
  // WebSocket; the page comes back by itself with its token and carries on from the tree.
  const edit = await page.waitForSelector('.mdi-child input.edit');
  await edit.evaluate((e) => { e.value = 'x'.repeat(9000); e.dispatchEvent(new Event('input')); });
  await page.waitForSelector('#status:not([hidden])');
  await page.waitForSelector('#status[hidden]');
  await page.waitForFunction(() => document.querySelector('.mdi-child input.edit')?.value === 'Hello');
  h.expect(!(await page.$eval('#desktop', (e) => e.inert)), 'the frame usable again after coming back');

  // The frame's close: No keeps it, then Yes ends the application.
  b = await demo.closeFrame();
  await demo.picture('close-question');
  await demo.press(b, 'No');
  await demo.noBox();
  await demo.closeWithYes();
  await demo.picture('ended');
  const code = await withTimeout(server.exited, 'the server\'s exit', h.serverMs);
  h.expect(code === 0, `the server's exit code 0 (it was ${code})`);
  await h.stopGateway(gateway);
  return `${demo.shots} pictures in ${pictures}${h.launcher ? `; the server under ${h.launcher}` : ''}`;
});
