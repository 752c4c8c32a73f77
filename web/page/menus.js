// The frame's menu bar: top-level titles that open their menus, items that send their
// command. Mouse and keyboard as on the desktop: F10 or Alt alone reaches the bar, arrows
// move, Return chooses, Esc closes; Alt and an access key opens a menu.

import { captionNodes } from './widgets.js';

export class MenuBar {
  constructor(choose) {
    this.choose = choose;  // choose(command)
    this.el = document.createElement('div');
    this.el.className = 'menubar';
    this.el.setAttribute('role', 'menubar');
    this.titles = [];
    this.open = null;  // index of the open menu
    this.el.addEventListener('keydown', (event) => this.key(event));
    document.addEventListener('pointerdown', (event) => {
      if (this.open !== null && !this.el.contains(event.target)) this.close();
    });
  }

  set(menus) {
    this.close();
    this.el.replaceChildren();
    this.titles = menus.map((menu, index) => {
      const title = document.createElement('div');
      title.className = 'menu-title';
      title.setAttribute('role', 'menuitem');
      title.setAttribute('aria-haspopup', 'true');
      title.setAttribute('aria-expanded', 'false');
      title.tabIndex = index === 0 ? 0 : -1;
      const caption = captionNodes(menu.caption);
      title.append(...caption.nodes);
      const popup = document.createElement('div');
      popup.className = 'menu-popup';
      popup.setAttribute('role', 'menu');
      popup.hidden = true;
      const items = [];
      for (const item of menu.items) {
        if (item.separator) {
          const line = document.createElement('div');
          line.className = 'menu-separator';
          line.setAttribute('role', 'separator');
          popup.append(line);
          continue;
        }
        const entry = document.createElement('div');
        entry.className = 'menu-item';
        entry.setAttribute('role', 'menuitem');
        entry.tabIndex = -1;
        const itemCaption = captionNodes(item.caption);
        entry.append(...itemCaption.nodes);
        entry.addEventListener('click', (event) => {
          event.stopPropagation();
          this.close();
          this.choose(item.command);
        });
        popup.append(entry);
        items.push({ el: entry, key: itemCaption.key, command: item.command });
      }
      title.append(popup);
      title.addEventListener('click', (event) => {
        if (popup.contains(event.target)) return;
        event.stopPropagation();
        if (this.open === index) this.close(); else this.show(index, false);
      });
      title.addEventListener('pointerenter', () => {
        if (this.open !== null && this.open !== index) this.show(index, false);
      });
      return { el: title, popup, items, key: caption.key };
    });
    this.el.append(...this.titles.map((t) => t.el));
  }

  // Focus on the bar, no menu open (F10, Alt).
  focus() {
    if (this.titles.length) this.titles[0].el.focus();
  }

  // Opens a menu by its access key; false when none has it.
  openByKey(key) {
    const index = this.titles.findIndex((t) => t.key === key);
    if (index < 0) return false;
    this.show(index, true);
    return true;
  }

  show(index, focusItem) {
    this.close();
    const title = this.titles[index];
    this.open = index;
    title.el.classList.add('open');
    title.el.setAttribute('aria-expanded', 'true');
    title.popup.hidden = false;
    title.el.focus();
    if (focusItem && title.items.length) title.items[0].el.focus();
  }

  close() {
    if (this.open === null) return;
    const title = this.titles[this.open];
    title.el.classList.remove('open');
    title.el.setAttribute('aria-expanded', 'false');
    title.popup.hidden = true;
    this.open = null;
  }

  key(event) {
    const index = this.titles.findIndex((t) => t.el.contains(document.activeElement));
    if (index < 0) return;
    const title = this.titles[index];
    const items = title.items.map((i) => i.el);
    const at = items.indexOf(document.activeElement);
    const move = (step) => {
      const next = (index + step + this.titles.length) % this.titles.length;
      if (this.open !== null) this.show(next, true); else this.titles[next].el.focus();
    };
    switch (event.key) {
      case 'ArrowRight': move(1); break;
      case 'ArrowLeft': move(-1); break;
      case 'ArrowDown':
        if (this.open === null) this.show(index, true);
        else if (items.length) items[(at + 1) % items.length].focus();
        break;
      case 'ArrowUp':
        if (this.open !== null && items.length) items[(at - 1 + items.length) % items.length].focus();
        break;
      case 'Enter':
      case ' ':
        if (at >= 0) items[at].click(); else this.show(index, true);
        break;
      case 'Escape':
        if (this.open !== null) { this.close(); title.el.focus(); } else title.el.blur();
        break;
      default: {
        const key = event.key.toLowerCase();
        const item = this.open !== null ? title.items.find((i) => i.key === key) : null;
        if (item) item.el.click();
        else if (!this.openByKey(key)) return;
      }
    }
    event.preventDefault();
    event.stopPropagation();
  }
}
