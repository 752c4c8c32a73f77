// The gateway's own TLS in a real browser: rtweb with a certificate and key of a throwaway
// CA (made here with openssl) serves the page over HTTPS and its WebSocket over WSS; the
// browser trusts only that certificate's key (Chromium's SPKI list), so a page that
// reached the gateway any other way, or a WebSocket opened as ws:, would show no frame. A
// box answered, a reload while a box waits carrying on, the close with Yes, exit code 0.
//
//   node tls.mjs --rtserver PATH --rtweb PATH --artifacts DIR
//
// Exits 77 (skipped) where openssl, the browser or puppeteer-core is not installed.

import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import { argument, picturesFolder, programOnPath, runCase, skip } from './harness.mjs';
import { DemoPage } from './demo_page.mjs';

const NAME = 'web tls';
const openssl = programOnPath('openssl');
if (!openssl) skip(NAME, 'no openssl');

const rtserver = argument('--rtserver');
const rtweb = argument('--rtweb');
const pictures = picturesFolder();

// A CA, and a certificate it signed for 127.0.0.1 and localhost; the base64 SHA-256 of the
// certificate's public key, as Chromium's --ignore-certificate-errors-spki-list takes it.
function throwawayCertificates(folder) {
  const run = (...args) => execFileSync(openssl, args, { cwd: folder, stdio: ['ignore', 'pipe', 'pipe'] });
  run('req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=rtweb test CA',
      '-addext', 'basicConstraints=critical,CA:TRUE', '-keyout', 'ca.key', '-out', 'ca.crt');
  run('req', '-newkey', 'rsa:2048', '-nodes', '-subj', '/CN=localhost', '-keyout', 'server.key', '-out', 'server.csr');
  execFileSync('sh', ['-c', 'printf "subjectAltName=IP:127.0.0.1,DNS:localhost\\nextendedKeyUsage=serverAuth\\n" > server.ext'], { cwd: folder });
  run('x509', '-req', '-in', 'server.csr', '-CA', 'ca.crt', '-CAkey', 'ca.key', '-CAcreateserial', '-days', '2',
      '-extfile', 'server.ext', '-out', 'server.crt');
  // The chain file: the certificate, then the CA's.
  execFileSync('sh', ['-c', 'cat server.crt ca.crt > chain.pem'], { cwd: folder });
  const spki = execFileSync('sh', ['-c', `"${openssl}" x509 -in server.crt -pubkey -noout | "${openssl}" pkey -pubin -outform der | "${openssl}" dgst -sha256 -binary | base64`],
                            { cwd: folder }).toString().trim();
  return { chain: join(folder, 'chain.pem'), key: join(folder, 'server.key'), spki };
}

const folder = mkdtempSync(join(tmpdir(), 'rtweb-tls-'));
process.on('exit', () => rmSync(folder, { recursive: true, force: true }));
const files = throwawayCertificates(folder);

await runCase(NAME, 60000, async (h) => {
  const server = await h.startServer(rtserver);
  const gateway = await h.startGateway(rtweb, server.address, ['--cert', files.chain, '--key', files.key]);
  h.expect(gateway.url.startsWith('https://'), `the gateway's address is https (it was ${gateway.url})`);
  const demo = new DemoPage(await h.newTab(), pictures);
  await demo.open(gateway.url);
  await demo.frameShown();
  h.expect(await demo.tab.evaluate(() => location.protocol) === 'https:', 'the page over https');
  await demo.picture('frame-over-tls');

  await demo.menu('File', 'MessageBox');
  await demo.box('Menu command: msgbox');
  await demo.tab.reload();
  await demo.frameShown();
  const box = await demo.box('Menu command: msgbox');
  await demo.press(box, 'OK');
  await demo.noBox();

  await demo.closeWithYes();
  const code = await server.exited;
  h.expect(code === 0, `the server's exit code 0 (it was ${code})`);
  await h.stopGateway(gateway);
  return 'the page over HTTPS, its session over WSS';
}, [`--ignore-certificate-errors-spki-list=${files.spki}`]);
