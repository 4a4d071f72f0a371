// A whole game through the page, as a player: solve the maze from the canvas's pixels.
import puppeteer from 'puppeteer-core';
import { startBrowser } from './harness.mjs';
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const url = process.argv[2];
const { browser, close } = await startBrowser();
const page = await browser.newPage();
page.on('console', (m) => console.log('console', m.type(), m.text()));
await page.goto(url);
await sleep(800);
await page.keyboard.press('Enter'); await sleep(500);
for (const a of ['1', '2', '1', '0', 'y']) { await page.keyboard.type(a); await sleep(80); await page.keyboard.press('Enter'); await sleep(250); }
await sleep(7000);
await page.screenshot({ path: '/tmp/i15-play-round.png' });
const moves = await page.evaluate(() => {
  const c = document.getElementById('canvas');
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  const px = (x, y) => { const i = (y * c.width + x) * 4; return (d[i] << 16) | (d[i + 1] << 8) | d[i + 2]; };
  const bg = px(160, 100 + 0) ; // may be wall; find the most common colour instead
  const counts = new Map();
  for (let y = 8; y < 192; ++y) for (let x = 0; x < 320; ++x) counts.set(px(x, y), (counts.get(px(x, y)) || 0) + 1);
  const sorted = [...counts.entries()].sort((a, b) => b[1] - a[1]);
  const back = sorted[0][0], wall = sorted[1][0];
  let minX = 999, maxX = -1, minY = 999, maxY = -1;
  for (let y = 8; y < 192; ++y) for (let x = 0; x < 320; ++x) if (px(x, y) === wall) { minX = Math.min(minX, x); maxX = Math.max(maxX, x); minY = Math.min(minY, y); maxY = Math.max(maxY, y); }
  const ox = minX - 8, oy = minY - 8, w = Math.round((maxX - minX) / 8), h = Math.round((maxY - minY) / 8);
  const isWall = (x, y) => px(x, y) === wall;
  const open = (x, y, dir) => { const X = 8 * x + ox, Y = 8 * y + oy;
    if (dir === 'up') return !isWall(X + 4, Y); if (dir === 'down') return !isWall(X + 4, Y + 8);
    if (dir === 'left') return !isWall(X, Y + 4); return !isWall(X + 8, Y + 4); };
  // the player: the marker's colour is neither background nor wall nor red posts, inside a cell
  let start = null;
  for (let y = 1; y <= h && !start; ++y) for (let x = 1; x <= w && !start; ++x) { const col = px(8 * x + ox + 4, 8 * y + oy + 4); if (col !== back && col !== wall) start = [x, y, col.toString(16)]; }
  const step = { up: [0, -1], down: [0, 1], left: [-1, 0], right: [1, 0] };
  const outward = (x, y) => [y === 1 && 'up', y === h && 'down', x === 1 && 'left', x === w && 'right'].filter(Boolean);
  const key = (x, y) => x + ',' + y;
  const prev = new Map([[key(start[0], start[1]), null]]);
  const queue = [[start[0], start[1]]];
  let goal = null;
  while (queue.length && !goal) {
    const [x, y] = queue.shift();
    if (!(x === start[0] && y === start[1])) for (const dir of outward(x, y)) if (open(x, y, dir)) goal = [x, y, dir];
    if (goal) break;
    for (const [dir, [dx, dy]] of Object.entries(step)) {
      const nx = x + dx, ny = y + dy;
      if (nx < 1 || ny < 1 || nx > w || ny > h || !open(x, y, dir) || prev.has(key(nx, ny))) continue;
      prev.set(key(nx, ny), [x, y, dir]); queue.push([nx, ny]);
    }
  }
  const path = [goal[2]];
  for (let at = prev.get(key(goal[0], goal[1])); at; at = prev.get(key(at[0], at[1]))) path.unshift(at[2]);
  return { w, h, ox, oy, start, goal, path };
});
console.log(JSON.stringify(moves));
const keyName = { up: 'ArrowUp', down: 'ArrowDown', left: 'ArrowLeft', right: 'ArrowRight' };
for (const m of moves.path) { await page.keyboard.press(keyName[m]); await sleep(40); }
await sleep(3000);
await page.screenshot({ path: '/tmp/i15-play-results.png' });
await page.keyboard.press('KeyN'); await sleep(3000);
await page.screenshot({ path: '/tmp/i15-play-name.png' });
for (const c of 'Ada') { if (c < 'a') await page.keyboard.down('Shift'); await page.keyboard.press(c); if (c < 'a') await page.keyboard.up('Shift'); await sleep(60); }
await page.keyboard.press('Enter'); await sleep(1500);
await page.screenshot({ path: '/tmp/i15-play-saved.png' });
console.log('synced', await page.evaluate(() => window.quorv2.savesSynced));
for (let i = 0; i < 8 && (await page.evaluate(() => window.quorv2.ended)) === null; ++i) { await page.keyboard.press('Space'); await sleep(800); }
await page.screenshot({ path: '/tmp/i15-play-end.png' });
await page.reload(); await sleep(800);
console.log('after reload, stored:', await page.evaluate(() => new TextDecoder().decode(FS.readFile('/quorv2/SCORE.DAT'))));
// to the table again: quit the round at once, decline another game
await page.keyboard.press('Enter'); await sleep(500);
for (const a of ['1', '1', '1', '0', 'y']) { await page.keyboard.type(a); await sleep(80); await page.keyboard.press('Enter'); await sleep(250); }
await sleep(5000);
await page.keyboard.press('KeyQ'); await sleep(400); await page.keyboard.press('KeyY'); await sleep(1500);
await page.keyboard.press('KeyN'); await sleep(2500);
await page.screenshot({ path: '/tmp/i15-play-reloaded-table.png' });
await close();
