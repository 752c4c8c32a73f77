// The page's WebSocket to the gateway: attaches with the session's token when it has one
// (kept per tab, so a reload comes back to the same session and another tab starts its
// own), hands every message on, and comes back after a dropped connection until the
// gateway says the session is over.

const TOKEN_KEY = 'rtweb-token';
const RETRY_MS = [250, 500, 1000, 2000, 4000];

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
      let message;
      try { message = JSON.parse(event.data); } catch { return; }
      if (message.kind === 'session') this.token = message.token;
      if (message.kind === 'snapshot') this.retries = 0;
      this.handlers.message(message);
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
}
