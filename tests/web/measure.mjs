// The page's budgets, measured in headless Chromium on this machine (node tests/web/measure.mjs
// after make web): what the page loads, how soon the title is drawn, the CPU it takes while it
// waits (on the title, in the dialog, in a round), and the time from a key to the changed
// canvas. Prints the figures; asserts nothing.
import { gzipSync } from 'node:zlib';
import { startBrowser, startServer } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (values) => percentile(values, 50);
const CPU_SECONDS = Number(process.env.CPU_SECONDS || 20);

const server = await startServer();
const chrome = await startBrowser();
const browserSession = await chrome.browser.target().createCDPSession();

// CPU seconds of every Chromium process, by type.
async function cpuByType() {
  const { processInfo } = await browserSession.send('SystemInfo.getProcessInfo');
  const total = {};
  for (const p of processInfo) total[p.type] = (total[p.type] || 0) + p.cpuTime;
  return total;
}
async function cpuShare(seconds) {
  const before = await cpuByType();
  const start = performance.now();
  await sleep(seconds * 1000);
  const after = await cpuByType();
  const wall = (performance.now() - start) / 1000;
  const share = {};
  let all = 0;
  for (const type of Object.keys(after)) {
    share[type] = (100 * ((after[type] || 0) - (before[type] || 0))) / wall;
    all += share[type];
  }
  share.all = all;
  return share;
}
const fmt = (share) => Object.entries(share).map(([k, v]) => `${k} ${v.toFixed(2)} %`).join(', ');

const page = await chrome.browser.newPage();
const loaded = new Map();
page.on('response', async (response) => {
  try {
    loaded.set(new URL(response.url()).pathname, await response.buffer());
  } catch {
    // a response without a body
  }
});

// Title: the first picture, in ms after navigation began (cold first, then from the cache).
const titleMs = [];
await page.goto(server.url + '?seed=1');
await page.waitForFunction(() => window.quorv2?.presents > 0);
titleMs.push(await page.evaluate(() => window.quorv2.firstPresentMs));
await sleep(500);
let bytes = 0;
let gzipped = 0;
for (const [name, body] of loaded) {
  bytes += body.length;
  gzipped += gzipSync(body, { level: 9 }).length;
  console.log(`  ${name}: ${body.length} bytes, ${gzipSync(body, { level: 9 }).length} gzip`);
}
console.log(`everything the page loads: ${bytes} bytes (${(bytes / 1024).toFixed(0)} KiB), ` +
            `${gzipped} bytes gzip-compressed (${(gzipped / 1024).toFixed(0)} KiB)`);
for (let i = 0; i < 9; ++i) {
  await page.reload();
  await page.waitForFunction(() => window.quorv2?.presents > 0);
  titleMs.push(await page.evaluate(() => window.quorv2.firstPresentMs));
}
console.log(`title drawn after navigation: first load ${titleMs[0].toFixed(0)} ms, ` +
            `reloads median ${median(titleMs.slice(1)).toFixed(0)} ms, ` +
            `max ${Math.max(...titleMs.slice(1)).toFixed(0)} ms`);

const blank = await chrome.browser.newPage();
await page.bringToFront();
await sleep(1000);
console.log(`CPU, the title before any gesture (no sound yet): ${fmt(await cpuShare(CPU_SECONDS))}`);
await page.mouse.click(10, 10);  // the gesture: sound starts
await sleep(1000);
console.log(`CPU, the title after the first gesture (sound on, silent): ${fmt(await cpuShare(CPU_SECONDS))}`);

// Key to changed canvas: a digit and Backspace in the dialog, as the window is measured.
await page.keyboard.press('Enter');
await sleep(500);
await page.evaluate(() => { window.quorv2.keyToPresentMs.length = 0; });
for (let i = 0; i < 60; ++i) {
  await page.keyboard.press(i % 2 ? 'Backspace' : 'Digit5');
  await sleep(120);
}
const latency = await page.evaluate(() => window.quorv2.keyToPresentMs);
console.log(`key to changed canvas (${latency.length} presses): median ` +
            `${median(latency).toFixed(1)} ms, p90 ${percentile(latency, 90).toFixed(1)} ms, ` +
            `p99 ${percentile(latency, 99).toFixed(1)} ms`);

// The settings dialog waiting for an answer, its cursor blinking.
await sleep(1000);
console.log(`CPU, the dialog waiting: ${fmt(await cpuShare(CPU_SECONDS))}`);

// A waiting round: one player, no monsters, nobody moving; then the same without sound.
async function toTheRound() {
  for (const answer of ['1', '1', '1', '0', 'y']) {
    await page.keyboard.type(answer);
    await page.keyboard.press('Enter');
    await sleep(200);
  }
  await sleep(6000);
}
await page.keyboard.press('Backspace');
await toTheRound();
console.log(`CPU, a waiting round: ${fmt(await cpuShare(CPU_SECONDS))}`);
await page.goto(server.url + '?seed=1&mute');
await page.waitForFunction(() => window.quorv2?.presents > 0);
await page.keyboard.press('Enter');
await sleep(500);
await toTheRound();
console.log(`CPU, a waiting round with ?mute: ${fmt(await cpuShare(CPU_SECONDS))}`);

await page.close();
await blank.bringToFront();
await sleep(1000);
console.log(`CPU, an empty page in the same browser: ${fmt(await cpuShare(CPU_SECONDS))}`);
await chrome.close();
server.stop();
