// What the server waits for: message boxes and dialog runs, modal to their owner, innermost
// last. Only the innermost wait takes the mouse and the keyboard; everything under it is
// inert. A box has its buttons in Windows order with the default one focused; Return
// presses the focused button, Esc gives the box's Esc answer, a button's access key presses
// it. A dialog that runs takes Esc as its close box and Return as its first button.

import { captionNodes, plainCaption } from './widgets.js';
import { markActive, showWindow } from './windows.js';

const ICON_GLYPH = { information: 'i', question: '?', warning: '!', error: '\u2715', none: '' };

export class Waits {
  constructor(ui) {
    this.ui = ui;
    this.stack = [];  // { kind: 'box' | 'run', id, el, dialog }
    document.addEventListener('keydown', (event) => this.key(event), true);
  }

  clear() {
    for (const wait of this.stack) if (wait.kind === 'box') wait.el.remove();
    this.stack = [];
    this.update();
  }

  box(message) {
    const el = document.createElement('div');
    el.className = 'window msgbox dialog';
    el.setAttribute('role', 'alertdialog');
    el.setAttribute('aria-modal', 'true');
    el.setAttribute('aria-labelledby', `box-caption-${message.box}`);
    el.setAttribute('aria-describedby', `box-text-${message.box}`);
    const bar = document.createElement('div');
    bar.className = 'titlebar';
    const caption = document.createElement('span');
    caption.className = 'title';
    caption.id = `box-caption-${message.box}`;
    caption.textContent = message.caption;
    bar.append(caption);
    if (message.escape !== null) {
      const close = document.createElement('button');
      close.type = 'button';
      close.className = 'close-box';
      close.setAttribute('aria-label', 'Close');
      close.tabIndex = -1;
      close.textContent = '\u2715';
      close.addEventListener('click', () => this.answer(message.box, message.escape));
      bar.append(close);
    }
    const body = document.createElement('div');
    body.className = 'window-body';
    const content = document.createElement('div');
    content.className = 'msgbox-content';
    const icon = document.createElement('div');
    icon.className = `icon ${message.icon}`;
    icon.setAttribute('aria-hidden', 'true');
    icon.textContent = ICON_GLYPH[message.icon] ?? '';
    const text = document.createElement('div');
    text.className = 'msgbox-text';
    text.id = `box-text-${message.box}`;
    text.textContent = message.text;
    content.append(icon, text);
    const row = document.createElement('div');
    row.className = 'button-row';
    const keys = new Map();
    let focus = null;
    for (const button of message.buttons) {
      const b = document.createElement('button');
      b.type = 'button';
      b.className = 'push';
      b.dataset.answer = String(button.id);
      const c = captionNodes(button.caption);
      b.append(...c.nodes);
      b.setAttribute('aria-label', plainCaption(button.caption));
      if (c.key) keys.set(c.key, button.id);
      if (button.id === message.defaultButton) { b.classList.add('default'); focus = b; }
      b.addEventListener('click', () => this.answer(message.box, button.id));
      row.append(b);
    }
    body.append(content, row);
    el.append(bar, body);
    this.ui.layer.append(el);
    el.style.left = `${Math.max(0, (innerWidth - el.offsetWidth) / 2)}px`;
    el.style.top = `${Math.max(0, (innerHeight - el.offsetHeight) / 3)}px`;
    this.stack.push({ kind: 'box', id: message.box, el, escape: message.escape, keys, focus });
    this.update();
  }

  run(message) {
    const dialog = this.ui.tree.objects.get(message.dialog);
    if (!dialog) return;
    showWindow(this.ui, dialog, true);
    dialog.el.setAttribute('aria-modal', 'true');
    const first = dialog.el.querySelector('input, button.push');
    this.stack.push({ kind: 'run', id: message.run, el: dialog.el, dialog, focus: first });
    this.update();
  }

  // A wait is over: answered here, or by the gateway because its window went.
  answered(message) {
    const kind = message.box !== undefined ? 'box' : 'run';
    const id = kind === 'box' ? message.box : message.run;
    const at = this.stack.findIndex((w) => w.kind === kind && w.id === id);
    if (at < 0) return;
    const [wait] = this.stack.splice(at, 1);
    if (kind === 'box') wait.el.remove();
    else if (this.ui.tree.objects.has(wait.dialog.tid)) {
      wait.dialog.el.removeAttribute('aria-modal');
      showWindow(this.ui, wait.dialog, false);
    }
    this.update();
  }

  answer(box, button) {
    const wait = this.stack.find((w) => w.kind === 'box' && w.id === box);
    if (!wait || wait.sent) return;
    wait.sent = true;
    for (const b of wait.el.querySelectorAll('button')) b.disabled = true;
    this.ui.send({ kind: 'answer', box, button });
  }

  // The gateway did not take an answer (past the session's rate, say): the boxes take
  // another.
  answerRefused() {
    for (const wait of this.stack) {
      if (wait.kind !== 'box' || !wait.sent) continue;
      wait.sent = false;
      for (const b of wait.el.querySelectorAll('button')) b.disabled = false;
    }
  }

  top() { return this.stack.length ? this.stack[this.stack.length - 1] : null; }

  // Everything but the innermost wait is inert while something waits.
  update() {
    const top = this.top();
    this.ui.desktop.inert = top !== null;
    for (const el of this.ui.layer.children) el.inert = top !== null && el !== top.el;
    if (top) {
      top.el.style.zIndex = String(this.ui.nextZ());
      (top.focus ?? top.el.querySelector('button, input'))?.focus();
    }
    markActive(top ? top.el : null);
  }

  key(event) {
    const top = this.top();
    if (!top) return;
    if (top.kind === 'box') {
      if (event.key === 'Escape' && top.escape !== null) this.answer(top.id, top.escape);
      else if (event.key.length === 1 && top.keys.has(event.key.toLowerCase()))
        this.answer(top.id, top.keys.get(event.key.toLowerCase()));
      else if (event.key === 'Tab') cycleFocus(event, top.el);
      else return;
    } else {
      if (event.key === 'Escape') this.ui.send({ kind: 'close', tid: top.dialog.tid });
      else if (event.key === 'Enter' && event.target.tagName === 'INPUT')
        top.el.querySelector('button.push')?.click();
      else if (event.key === 'Tab') cycleFocus(event, top.el);
      else return;
    }
    event.preventDefault();
    event.stopPropagation();
  }
}

// Tab and Shift+Tab go round inside one window, as on a desktop: the modal one, or the
// window that has the focus.
export function cycleFocus(event, el) {
  const stops = [...el.querySelectorAll('button.push:not([disabled]), input')].filter((e) => !e.closest('[hidden]'));
  if (!stops.length) return;
  const at = stops.indexOf(document.activeElement);
  const next = event.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : (at + 1) % stops.length;
  stops[next].focus();
}
