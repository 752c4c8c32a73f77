// One browser tab on the demo application as the gateway's page draws it: the frame, its
// menus, message boxes and their buttons, the close question, pictures of the tab.

import { join } from 'node:path';

export const TOKEN_KEY = 'rtweb-token';

export class DemoPage {
  // pictures: the folder, and a prefix so that several tabs' pictures keep apart.
  constructor(tab, pictures, prefix = '') {
    this.tab = tab;
    this.pictures = pictures;
    this.prefix = prefix;
    this.shots = 0;
  }

  // Opens the gateway's page; with a token, as a tab that comes back to that session.
  async open(url, token) {
    if (token) await this.tab.evaluateOnNewDocument((key, t) => sessionStorage.setItem(key, t), TOKEN_KEY, token);
    await this.tab.goto(url);
  }

  async picture(name) {
    const file = `${this.prefix}${String(++this.shots).padStart(2, '0')}-${name}.png`;
    await this.tab.screenshot({ path: join(this.pictures, file) });
  }

  frameShown() { return this.tab.waitForSelector('.frame:not([hidden]) .menubar .menu-title'); }

  token() { return this.tab.evaluate((key) => sessionStorage.getItem(key), TOKEN_KEY); }

  async menu(title, item) {
    for (const t of await this.tab.$$('.menubar > .menu-title')) {
      if ((await t.evaluate((e) => e.textContent)).startsWith(title)) {
        await t.click();
        const entry = await this.tab.waitForSelector(`xpath/.//div[@role="menuitem" and normalize-space(.)="${item}"]`);
        await entry.click();
        return;
      }
    }
    throw new Error(`no menu ${title}`);
  }

  box(text) {
    return this.tab.waitForSelector(`xpath/.//div[@role="alertdialog" and .//div[@class="msgbox-text" and .="${text}"]]`);
  }

  noBox() { return this.tab.waitForFunction(() => !document.querySelector('.msgbox')); }

  async press(box, caption) {
    const button = await box.waitForSelector(`xpath/.//button[@aria-label="${caption}"]`);
    await button.click();
  }

  // The frame's close box: the server's question.
  async closeFrame() {
    await (await this.tab.$('.frame > .titlebar .close-box')).click();
    return this.tab.waitForSelector('.msgbox');
  }

  // The frame closed with Yes: the page says the application has ended.
  async closeWithYes() {
    await this.press(await this.closeFrame(), 'Yes');
    await this.tab.waitForFunction(() => !document.getElementById('notice').hidden &&
      document.getElementById('notice-text').textContent === 'The application has ended.');
  }

  notice() { return this.tab.$eval('#notice-text', (e) => e.textContent); }
}
