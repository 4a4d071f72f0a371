// The page as an installed app: its worker keeps a copy, so a second visit plays with the
// server gone, and a new build replaces the copy on the visit after it is served. Also the
// server itself, and the address's settings.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { appendFileSync, cpSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { repo, site, startBrowser, startServer } from './harness.mjs';
import {
  HEADLESS_ANSWERS, MAZE_ROWS, answerDialog, headless, pages, pngImage, press, shows, sleep,
  started,
} from './game.mjs';

let chrome;
let copy;  // a copy of the site that this file's tests may change and serve as they like
const consoleErrors = [];

before(async () => {
  chrome = await startBrowser();
  copy = mkdtempSync(path.join(tmpdir(), 'quorv2-site-'));
  cpSync(site, copy, { recursive: true });
});

after(async () => {
  await chrome?.close();
  if (copy) rmSync(copy, { recursive: true, force: true });
});

// The version the worker of the served copy names its cache after.
function servedVersion() {
  return readFileSync(path.join(copy, 'sw.js'), 'utf8').match(/VERSION = '(\w+)'/)[1];
}
async function cachedVersions(page) {
  return page.evaluate(async () => (await caches.keys()).filter((k) => k.startsWith('quorv2-')));
}

test('a second visit plays with the server gone; a new build is taken on the next visit', async () => {
  const dir = mkdtempSync(path.join(tmpdir(), 'quorv2-web-'));
  let server = await startServer(copy);
  const port = server.port;
  try {
    const native = headless(dir, '0.5 key enter\n' + HEADLESS_ANSWERS + '+6 shot round.png\n+0.1 quit\n');
    const page = await pages(chrome, server, consoleErrors)();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 20000 });
    assert.deepEqual(await cachedVersions(page), [`quorv2-${servedVersion()}`]);
    // What the browser's menu needs to offer an install.
    const client = await page.createCDPSession();
    const { installabilityErrors } = await client.send('Page.getInstallabilityErrors');
    assert.deepEqual(installabilityErrors, [], 'the page can be installed');
    const round = await pngImage(page, native['round.png']);

    await server.stop();
    await page.reload();
    await started(page);
    await press(page, 'Enter', 400);
    await answerDialog(page);
    await shows(page, round, 'the round, offline', ...MAZE_ROWS);

    // A new build: another page.css, so another worker; served on the same address.
    appendFileSync(path.join(copy, 'page.css'), '\n/* the next build */\n');
    execFileSync('cmake', [`-DSITE=${copy}`,
      `-DTEMPLATE=${path.join(repo, 'src/console/web/sw.js.in')}`,
      '-P', path.join(repo, 'src/console/web/offline.cmake')]);
    const next = servedVersion();
    server = await startServer(copy, port);
    assert.equal(server.port, port, 'the same address again');
    await page.reload();  // this visit finds the new worker, which fetches the new build
    await started(page);
    // Once it runs, it keeps only its own copy.
    await page.waitForFunction(async (v) => {
      const keys = await caches.keys();
      return keys.length === 1 && keys[0] === 'quorv2-' + v;
    }, { timeout: 30000, polling: 100 }, next);
    await page.reload();  // and the next visit is the new build
    await started(page);
    const css = await page.evaluate(async () => (await fetch('page.css')).text());
    assert.match(css, /the next build/);
    await page.close();
  } finally {
    await server.stop();
    rmSync(dir, { recursive: true, force: true });
  }
});

test('a bad seed in the address is told in the page\'s words, and the other settings kept',
  async () => {
    const server = await startServer(copy);
    try {
      const openPage = pages(chrome, server, consoleErrors);
      for (const seed of ['abc', '-1', '', '4294967296', '1e3', '7x']) {
        const page = await openPage(`?seed=${encodeURIComponent(seed)}&mute`, { wait: false });
        await page.waitForFunction(() => !document.getElementById('ended').hidden);
        const shown = await page.evaluate(() => ({
          error: document.getElementById('ended-error').textContent,
          button: document.getElementById('play-again').textContent,
          running: window.quorv2.running || window.quorv2.presents > 0,
        }));
        assert.equal(shown.error, `This address asks for the seed “${seed}”, but a seed is a ` +
                     'whole number from 0 to 4294967295.', seed);
        assert.equal(shown.button, 'Play without it');
        assert.ok(!shown.running, `${seed}: no game was started`);
        if (seed === 'abc') {
          await Promise.all([page.waitForNavigation(), page.click('#play-again')]);
          assert.equal(await page.evaluate(() => location.search), '?mute',
                       'the other settings stay');
          await started(page);
        }
        await page.close();
      }
    } finally {
      await server.stop();
    }
  });

test('the server takes another port when its own is busy, and says which', async () => {
  const busy = createServer();
  await new Promise((resolve) => busy.listen(0, '127.0.0.1', resolve));
  const port = busy.address().port;
  const server = spawn('python3', [path.join(repo, 'tools/serve_web.py'), copy, String(port)],
                       { stdio: ['ignore', 'pipe', 'pipe'] });
  try {
    let text = '';
    server.stderr.on('data', (chunk) => { text += chunk; });
    await new Promise((resolve, reject) => {
      const timeout = setTimeout(() => reject(new Error(`no address: ${text}`)), 10000);
      server.stdout.on('data', (chunk) => {
        text += chunk;
        if (/http:\/\/127\.0\.0\.1:\d+\//.test(text)) {
          clearTimeout(timeout);
          resolve();
        }
      });
    });
    assert.match(text, new RegExp(`Port ${port} is busy; serving on port \\d+ instead`));
    const other = Number(text.match(/127\.0\.0\.1:(\d+)\//)[1]);
    assert.notEqual(other, port);
    const response = await fetch(`http://127.0.0.1:${other}/index.html`);
    assert.equal(response.status, 200);
    assert.doesNotMatch(text, /Traceback/);
  } finally {
    server.kill();
    busy.close();
  }
});

test('no error appeared in the page\'s console', () => {
  assert.deepEqual(consoleErrors, []);
});
