// While the tab is hidden the game's clock stands still, and when the tab comes back the time it
// was away is not counted: the countdown and the monsters go on from where they were.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser, startServer } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

let server;
let chrome;

before(async () => {
  server = await startServer();
  chrome = await startBrowser();
});

after(async () => {
  await chrome?.close();
  server?.stop();
});

// Another tab brought to the front hides the game's tab, as it does for a player.
async function setHidden(page, hidden) {
  if (hidden) {
    const other = await chrome.browser.newPage();
    await other.bringToFront();
    page.otherTab = other;
  } else {
    await page.bringToFront();
    await page.otherTab.close();
  }
  await page.waitForFunction((h) => document.hidden === h, { polling: 20 }, hidden);
}

const gameClock = (page) => page.evaluate(() => Module.q2page.nowMs());

test('the time a tab was hidden is not the game\'s', async () => {
  const page = await chrome.browser.newPage();
  await page.goto(server.url + '?seed=7&mute');
  await page.waitForFunction(() => window.quorv2 && window.quorv2.presents > 0);
  await sleep(300);
  const errors = [];
  page.on('pageerror', (error) => errors.push(error.message));

  for (let round = 0; round < 2; ++round) {
    const before = await gameClock(page);
    await sleep(200);
    const running = await gameClock(page);
    assert.ok(running - before >= 150, `the clock runs while shown (${running - before} ms)`);

    await setHidden(page, true);
    const hiddenAt = await gameClock(page);
    await sleep(1200);
    assert.ok(await gameClock(page) - hiddenAt < 50, 'the clock stands still while hidden');
    await setHidden(page, false);
    const back = await gameClock(page);
    assert.ok(back - hiddenAt < 150, `${back - hiddenAt} ms of a hidden tab were counted`);
    await sleep(200);
    assert.ok(await gameClock(page) - back >= 150, 'and runs on once shown again');
  }
  assert.deepEqual(errors, []);
  await page.close();
});
