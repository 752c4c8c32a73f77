// The page's WebSocket to the gateway: attaches with the session's token when it has one
// (kept per tab, so a reload comes back to the same session and another tab starts its
// own), hands every message on (one alone, or each of a batch in order), and comes back
// after a dropped connection until the gateway says the session is over. Beside it, the
// outbox through which the page sends: actions at once, typed text coalesced.

const TOKEN_KEY = 'rtweb-token';
const RETRY_MS = [250, 500, 1000, 2000, 4000];
const TEXT_DELAY_MS = 100;

export class Connection {
  // handlers: { message(msg), dropped(), over() }
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = null;
    this.retries = 0;
    this.final = false;  // the session is over: no coming back
  }

  get token() { return sessionStorage.getItem(TOKEN_KEY); }
  set token(value) {
    if (value) sessionStorage.setItem(TOKEN_KEY, value);
    else sessionStorage.removeItem(TOKEN_KEY);
  }

  open() {
    const scheme = location.protocol === 'https:' ? 'wss:' : 'ws:';
    const socket = new WebSocket(`${scheme}//${location.host}/session`);
    this.socket = socket;
    socket.addEventListener('open', () => {
      const attach = { kind: 'attach' };
      if (this.token) attach.token = this.token;
      socket.send(JSON.stringify(attach));
    });
    socket.addEventListener('message', (event) => {
      let data;
      try { data = JSON.parse(event.data); } catch { return; }
      // A batch: each message in order, as if it had come alone, and none once the page
      // has closed the socket (as the browser drops what comes after that).
      for (const message of Array.isArray(data) ? data : [data]) {
        if (this.socket !== socket || this.final) break;
        this.receive(message);
      }
    });
    socket.addEventListener('close', () => {
      if (this.socket !== socket) return;
      this.socket = null;
      if (this.final) return;
      this.handlers.dropped();
      const wait = RETRY_MS[Math.min(this.retries++, RETRY_MS.length - 1)];
      setTimeout(() => this.open(), wait);
    });
  }

  receive(message) {
    if (message === null || typeof message !== 'object') return;
    if (message.kind === 'session') this.token = message.token;
    if (message.kind === 'snapshot') this.retries = 0;
    this.handlers.message(message);
  }

  // The session is over (ended, lost, taken over, refused): no more messages, no retries.
  end() {
    this.final = true;
    if (this.socket) this.socket.close();
  }

  // A new session on the next open().
  forget() {
    this.token = null;
    this.final = false;
    this.retries = 0;
  }

  send(message) {
    if (this.socket && this.socket.readyState === WebSocket.OPEN)
      this.socket.send(JSON.stringify(message));
  }

  // Bytes given to the socket that it has not sent yet.
  buffered() { return this.socket ? this.socket.bufferedAmount : 0; }
}

// What the page sends to the gateway. Actions (a click, a menu command, a close, an
// answer) go at once; typed text is kept per edit and sent coalesced, since only an edit's
// newest text matters: it waits TEXT_DELAY_MS after the first key, longer while the socket
// still holds what it was given before, and goes before any later action, so that the
// gateway has the text before the click.
export class Outbox {
  constructor(connection) {
    this.connection = connection;
    this.texts = new Map();  // tid -> the edit's newest text, not sent yet
    this.timer = null;
  }

  text(tid, text) {
    this.texts.set(tid, text);
    if (this.timer === null) this.timer = setTimeout(() => this.due(), TEXT_DELAY_MS);
  }

  send(message) {
    this.flush();
    this.connection.send(message);
  }

  flush() {
    clearTimeout(this.timer);
    this.timer = null;
    for (const [tid, text] of this.texts) this.connection.send({ kind: 'text', tid, text });
    this.texts.clear();
  }

  // The edit's text is no longer the page's to send: the edit went, or the server set it.
  forget(tid) { this.texts.delete(tid); }

  // A new tree from the gateway: what was typed into the old one is gone with it.
  clear() { this.texts.clear(); }

  due() {
    this.timer = null;
    if (this.connection.buffered() > 0) this.timer = setTimeout(() => this.due(), TEXT_DELAY_MS);
    else this.flush();
  }
}
