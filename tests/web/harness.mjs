// The local server and the browser for the page's tests and measurements.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const repo = path.resolve(here, '../..');
export const site = process.env.Q2_SITE || path.join(repo, 'build-web');
export const nativeBinary = process.env.Q2_BINARY || path.join(repo, 'build', 'quorv2');

// Serves the site on a free port of 127.0.0.1 with the project's own server.
export async function startServer(folder = site, port = 0) {
  if (!existsSync(path.join(folder, 'quorv2.wasm'))) {
    throw new Error(`no browser build in ${folder} (run 'make web')`);
  }
  const server = spawn('python3', [path.join(repo, 'tools/serve_web.py'), folder, String(port)], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let text = '';
    server.stdout.on('data', (chunk) => {
      text += chunk;
      const match = text.match(/http:\/\/127\.0\.0\.1:\d+\//);
      if (match) resolve(match[0]);
    });
    server.on('exit', (code) => reject(new Error(`the server ended (${code})`)));
  });
  const exited = new Promise((resolve) => server.once('exit', resolve));
  return {
    url,
    port: Number(new URL(url).port),
    stop: () => {
      server.kill();
      return exited;
    },
  };
}

// Chromium from a setting or from PATH.
export function chromiumPath() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const name of ['chromium', 'chromium-browser']) {
    try {
      return execFileSync('which', [name], { encoding: 'utf8' }).trim();
    } catch {
      // not this name
    }
  }
  throw new Error('no chromium on PATH (set CHROMIUM to the browser)');
}

// Headless Chromium kept off the network, with a fresh profile (so a fresh IndexedDB).
export async function startBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'quorv2-chromium-'));
  const args = [
    '--disable-gpu', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--disable-quic', '--no-default-browser-check',
    '--autoplay-policy=user-gesture-required', `--user-data-dir=${profile}`,
    '--window-size=1024,800',
  ];
  // Chromium's sandbox cannot start as root; as any other user it stays on.
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const browser = await puppeteer.launch({
    executablePath: chromiumPath(),
    headless: true,
    args,
    defaultViewport: { width: 1024, height: 800 },
  });
  return {
    browser,
    close: async () => {
      await browser.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}
