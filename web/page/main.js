// The page: one session of an application, drawn as a desktop application from the
// gateway's messages (the gateway's page_messages.h lists them).

import { Connection, Outbox } from './connection.js';
import { Tree } from './tree.js';
import { Waits, cycleFocus } from './boxes.js';

const ui = {
  desktop: document.getElementById('desktop'),
  layer: document.getElementById('layer'),
  z: 10,
  nextZ() { return ++this.z; },
  // Actions at once, after any text typed before them; typed text coalesced.
  send(message) { this.outbox.send(message); },
  type(tid, text) { this.outbox.text(tid, text); },
};
ui.tree = new Tree(ui);
ui.waits = new Waits(ui);

// What the gateway did not carry out is said on the page: a line that names the action
// and the gateway's reason, kept for REFUSAL_SHOWN_MS after the last one, with a count when
// several came in that time.
const REFUSAL_SHOWN_MS = 8000;
const NOT_DONE = {
  click: 'The click was not carried out',
  command: 'The menu command was not carried out',
  close: 'The window was not closed',
  text: 'What you typed was not taken',
  answer: 'The answer to the message was not taken',
  endRun: 'The dialog was not ended',
};
const refusal = { el: document.getElementById('refusal'), count: 0, timer: null };

function showRefusal(of, reason) {
  const what = NOT_DONE[of] ?? 'An action was not carried out';
  const said = reason ? `${what}: ${reason.replace(/\.$/, '')}.` : `${what}.`;
  ++refusal.count;
  refusal.el.textContent = refusal.count > 1 ? `${said} (${refusal.count} in all were not carried out.)` : said;
  refusal.el.hidden = false;
  clearTimeout(refusal.timer);
  refusal.timer = setTimeout(() => {
    refusal.el.hidden = true;
    refusal.count = 0;
  }, REFUSAL_SHOWN_MS);
}

const status = document.getElementById('status');
const notice = document.getElementById('notice');

function showNotice(text, again) {
  connection.end();
  ui.waits.clear();
  document.getElementById('notice-text').textContent = text;
  document.getElementById('notice-again').hidden = !again;
  status.hidden = true;
  notice.hidden = false;
  document.body.dataset.state = 'over';
  if (again) document.getElementById('notice-again').focus();
}

document.getElementById('notice-again').addEventListener('click', () => {
  connection.forget();
  location.reload();
});

function handle(message) {
  switch (message.kind) {
    case 'session': break;
    case 'snapshot':
      status.hidden = true;
      ui.waits.clear();
      ui.tree.build(message.objects);
      for (const wait of message.waits) {
        if (wait.kind === 'messageBox') ui.waits.box(wait); else ui.waits.run(wait);
      }
      document.body.dataset.state = 'running';
      if (message.state === 'ended') showNotice('The application has ended.', true);
      else if (message.state === 'lost') showNotice('The connection to the application was lost.', true);
      break;
    case 'created': ui.tree.create(message.object); break;
    case 'registered': {
      const object = ui.tree.objects.get(message.tid);
      if (object) object.data.events.push(message.event);
      break;
    }
    case 'added': ui.tree.add(message.container, message.child, message.second); break;
    case 'shown': ui.tree.show(message.tid, message.visible); break;
    case 'destroyed': ui.tree.destroy(message.tids); break;
    case 'menu': ui.tree.menu(message.tid, message.menus); break;
    case 'editText': ui.tree.editText(message.tid, message.text); break;
    case 'messageBox': ui.waits.box(message); break;
    case 'dialogRun': ui.waits.run(message); break;
    case 'answered': ui.waits.answered(message); break;
    case 'problem': console.warn('rtweb: the server sent what this page skipped:', message.text); break;
    case 'refused':
      // With a token the session has gone; without one the gateway would open none (at its
      // bound of sessions, say), and its reason says why.
      if (message.of === 'attach') {
        showNotice(connection.token
          ? 'This session is no longer there: it has ended, or its page was away longer than the gateway keeps it.'
          : `The application could not be opened: ${message.reason}.`, true);
      }
      else {
        if (message.of === 'answer') ui.waits.answerRefused();
        showRefusal(message.of, message.reason);
      }
      break;
    case 'ended': ui.tree.clear(); showNotice('The application has ended.', true); break;
    case 'lost':
      showNotice(`The connection to the application was lost${message.reason ? `: ${message.reason}` : ''}.`, true);
      break;
    case 'takenOver': showNotice('This session has been opened in another window.', false); break;
    default: break;
  }
}

const connection = new Connection({
  message: handle,
  dropped() {
    status.textContent = 'The connection was interrupted. Reconnecting\u2026';
    status.hidden = false;
    ui.desktop.inert = true;
  },
});
ui.outbox = new Outbox(connection);
// What was typed last goes before the page does (a reload, a closed tab).
addEventListener('pagehide', () => ui.outbox.flush());

// F10, or Alt pressed and let go alone, reaches the menu bar; Alt with a key opens its menu.
// Tab goes round inside the window that has the focus.
let altAlone = false;
document.addEventListener('keydown', (event) => {
  if (ui.waits.top()) return;
  const frame = ui.tree.frame();
  if (!frame) return;
  altAlone = event.key === 'Alt';
  const owner = event.key === 'Tab' && document.activeElement?.closest('.window');
  if (owner) {
    cycleFocus(event, owner);
    event.preventDefault();
  } else if (event.key === 'F10') {
    frame.menuBar.focus();
    event.preventDefault();
  } else if (event.altKey && event.key.length === 1 && frame.menuBar.openByKey(event.key.toLowerCase())) {
    event.preventDefault();
  }
});
document.addEventListener('keyup', (event) => {
  if (event.key === 'Alt' && altAlone && !ui.waits.top()) {
    ui.tree.frame()?.menuBar.focus();
    event.preventDefault();
  }
  altAlone = false;
});

connection.open();
