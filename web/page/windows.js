// Windows: the frame that fills the page with its title and menu bar, the MDI client, MDI
// children that move and resize inside it, and dialogs over the frame. Each has a title bar
// and a close box that asks the server (the gateway decides what the box does).

import { MenuBar } from './menus.js';

const WINDOW_TYPES = new Set(['FrameWindow', 'MDIClientWindow', 'MDIChildWindow', 'Dialog']);
let cascade = 0;

export function isWindow(type) { return WINDOW_TYPES.has(type); }

function titleBar(ui, object, closable) {
  const bar = document.createElement('div');
  bar.className = 'titlebar';
  const title = document.createElement('span');
  title.className = 'title';
  title.id = `title-${object.tid}`;
  title.textContent = object.data.text;
  bar.append(title);
  if (closable) {
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'close-box';
    close.setAttribute('aria-label', 'Close');
    close.textContent = '\u2715';
    close.tabIndex = -1;
    close.addEventListener('click', (event) => {
      event.stopPropagation();
      ui.send({ kind: 'close', tid: object.tid });
    });
    bar.append(close);
  }
  return bar;
}

// Drags the window by its title bar within its parent's box.
function movable(win, bar) {
  bar.addEventListener('pointerdown', (event) => {
    if (event.button !== 0 || event.target.closest('.close-box')) return;
    const startX = event.clientX - win.offsetLeft;
    const startY = event.clientY - win.offsetTop;
    bar.setPointerCapture(event.pointerId);
    const move = (e) => {
      const parent = win.offsetParent ?? document.body;
      const maxX = Math.max(0, parent.clientWidth - 40);
      const maxY = Math.max(0, parent.clientHeight - 26);
      win.style.left = `${Math.min(Math.max(e.clientX - startX, -win.offsetWidth + 40), maxX)}px`;
      win.style.top = `${Math.min(Math.max(e.clientY - startY, 0), maxY)}px`;
    };
    const up = () => {
      bar.removeEventListener('pointermove', move);
      bar.removeEventListener('pointerup', up);
    };
    bar.addEventListener('pointermove', move);
    bar.addEventListener('pointerup', up);
  });
}

// Draws one window's title bar as active and every other's as idle; with none given, the
// window on top of the others that is shown.
export function markActive(win) {
  const windows = [...document.querySelectorAll('.window.mdi-child, .window.dialog')];
  const active = win ?? windows.filter((w) => !w.closest('[hidden]'))
    .reduce((top, w) => (top && Number(top.style.zIndex) >= Number(w.style.zIndex) ? top : w), null);
  for (const other of windows) other.classList.toggle('inactive', other !== active);
}

function raise(ui, win) {
  win.style.zIndex = String(ui.nextZ());
  markActive(win);
}

// Makes the window's element: sets object.el and object.body (where "Add" puts children).
export function makeWindow(ui, object) {
  const { type, text } = object.data;
  if (type === 'FrameWindow') {
    const el = document.createElement('div');
    el.className = 'frame';
    el.setAttribute('role', 'application');
    el.setAttribute('aria-labelledby', `title-${object.tid}`);
    object.menuBar = new MenuBar((command) => ui.send({ kind: 'command', tid: object.tid, command }));
    const body = document.createElement('div');
    body.className = 'frame-client';
    el.append(titleBar(ui, object, true), object.menuBar.el, body);
    body.addEventListener('click', (event) => {
      if (event.target === body || event.target.classList.contains('mdi-client'))
        ui.send({ kind: 'click', tid: object.tid });
    });
    document.title = text;
    object.el = el;
    object.body = body;
    return;
  }
  if (type === 'MDIClientWindow') {
    const el = document.createElement('div');
    el.className = 'mdi-client';
    object.el = el;
    object.body = el;
    return;
  }
  const el = document.createElement('div');
  el.className = type === 'Dialog' ? 'window dialog resizable' : 'window mdi-child resizable';
  el.setAttribute('role', type === 'Dialog' ? 'dialog' : 'group');
  el.setAttribute('aria-labelledby', `title-${object.tid}`);
  const bar = titleBar(ui, object, true);
  const body = document.createElement('div');
  body.className = 'window-body';
  body.addEventListener('click', (event) => {
    if (event.target === body) ui.send({ kind: 'click', tid: object.tid });
  });
  el.append(bar, body);
  movable(el, bar);
  el.addEventListener('pointerdown', () => raise(ui, el), true);
  if (type === 'MDIChildWindow') {
    const step = (cascade++ % 8) * 26;
    el.style.left = `${12 + step}px`;
    el.style.top = `${12 + step}px`;
  }
  object.el = el;
  object.body = body;
}

// Puts a window where it lives: the frame on the desktop, an MDI child in its MDI client
// (its first argument), a dialog in the layer over the frame.
export function placeWindow(ui, object) {
  const { type, args } = object.data;
  if (type === 'FrameWindow') ui.desktop.append(object.el);
  else if (type === 'MDIChildWindow') {
    const client = args[0] && ui.tree.objects.get(args[0].tid);
    (client ? client.body : ui.desktop).append(object.el);
  } else if (type === 'Dialog') ui.layer.append(object.el);
}

// Shows or hides a window; a dialog shown for the first time is centred over the page.
export function showWindow(ui, object, visible) {
  object.el.hidden = !visible;
  if (!visible || !isWindow(object.data.type)) return;
  if (object.data.type === 'Dialog' && !object.placed) {
    object.placed = true;
    const el = object.el;
    el.style.left = `${Math.max(0, (innerWidth - el.offsetWidth) / 2)}px`;
    el.style.top = `${Math.max(0, (innerHeight - el.offsetHeight) / 3)}px`;
  }
  if (object.data.type === 'MDIChildWindow' || object.data.type === 'Dialog') raise(ui, object.el);
}
