// The page's copy of the object tree: built whole from a snapshot, then changed message by
// message as the gateway tells.

import { addToLayout, makeWidget } from './widgets.js';
import { isWindow, makeWindow, placeWindow, showWindow } from './windows.js';

export class Tree {
  constructor(ui) {
    this.ui = ui;
    this.objects = new Map();
  }

  clear() {
    for (const object of this.objects.values()) object.el.remove();
    this.objects.clear();
    this.ui.outbox.clear();
  }

  // A whole tree: every object first, then what was added where, then what is shown.
  build(objects) {
    this.clear();
    for (const data of objects) this.create(data, false);
    for (const data of objects)
      for (const child of data.children) this.add(data.tid, child.tid, child.second);
    for (const data of objects) this.show(data.tid, data.shown);
  }

  create(data, show = true) {
    const object = { tid: data.tid, data, el: null, body: null };
    if (isWindow(data.type)) makeWindow(this.ui, object); else makeWidget(this.ui, object);
    object.el.dataset.tid = String(data.tid);
    this.objects.set(data.tid, object);
    if (isWindow(data.type)) {
      placeWindow(this.ui, object);
      if (data.type !== 'MDIClientWindow') object.el.hidden = true;
    }
    if (data.menus) object.menuBar?.set(data.menus);
    if (show && data.shown) this.show(data.tid, true);
  }

  add(containerTid, childTid, second) {
    const container = this.objects.get(containerTid);
    const child = this.objects.get(childTid);
    if (!container || !child || !container.body) return;
    addToLayout(container, child, second);
  }

  show(tid, visible) {
    const object = this.objects.get(tid);
    if (object && isWindow(object.data.type) && object.data.type !== 'MDIClientWindow')
      showWindow(this.ui, object, visible);
  }

  // The objects gone, the root first; what was in them goes with them.
  destroy(tids) {
    for (const tid of tids) {
      const object = this.objects.get(tid);
      if (!object) continue;
      object.el.remove();
      object.rowLabel?.remove();
      this.objects.delete(tid);
      this.ui.outbox.forget(tid);
    }
  }

  menu(tid, menus) { this.objects.get(tid)?.menuBar?.set(menus); }

  editText(tid, text) {
    const object = this.objects.get(tid);
    if (object && object.data.type === 'Edit') {
      object.el.value = text;
      this.ui.outbox.forget(tid);
    }
  }

  // The frame whose menu bar F10 and Alt reach.
  frame() {
    for (const object of this.objects.values())
      if (object.data.type === 'FrameWindow' && !object.el.hidden) return object;
    return null;
  }
}
