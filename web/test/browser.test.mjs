// The board page in headless Chromium, with the engine running in the page
// as WebAssembly: the single-threaded build and the threaded one where the
// behaviour depends on the build, the threaded one (the page's choice when
// served with the isolation headers) elsewhere.

import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import {
  SCALE, TWO_HUMANS, artifactPath, launchBrowser, openBoard, setControl, startServer, stones, text, waitEngine, waitPage, waitStones,
} from './harness.mjs';

let server, browser;
before(async () => {
  server = await startServer();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  server?.stop();
});

const BUILDS = [
  { name: 'single-threaded', query: '?engine=st' },
  { name: 'threaded', query: '' },
];

for (const build of BUILDS) {
  describe(`${build.name} engine`, () => {
    test('the page loads and the engine greets', async () => {
      const page = await openBoard(browser, server, { query: build.query });
      const info = await text(page, '#engine-info');
      assert.match(info, /^Kestrune 0\.4\.18 by Ostravinkel · WebAssembly, /);
      assert.match(info, build.query ? /single-threaded/ : /threaded, up to/);
      assert.equal(await page.evaluate(() => document.body.dataset.engine), 'idle');
      assert.deepEqual(page.errors, []);
      await page.closeAll();
    });

    test("a human move by click gets the engine's answer within its time", async () => {
      const page = await openBoard(browser, server, {
        query: build.query, settings: { black: 'human', white: 'engine', turnTime: 1 },
      });
      const start = Date.now();
      await page.click('[data-cell="7,7"]');
      await waitStones(page, 2, 10000);
      const elapsed = Date.now() - start;
      // One second of thinking, and some room for a loaded machine.
      assert.ok(elapsed < 1000 + 1500 * SCALE, `the answer took ${elapsed} ms`);
      const s = await stones(page);
      assert.equal(s['7,7'], 'black');
      assert.equal(Object.values(s).filter((c) => c === 'white').length, 1);
      assert.match(await text(page, '#status'), /^Black to move \(human\)/);
      await page.closeAll();
    });

    test('stop ends an unlimited analysis within half a second', async () => {
      const page = await openBoard(browser, server, {
        query: build.query, hash: '#size=15&rule=freestyle&pos=h8i9h10', settings: { ...TWO_HUMANS, analyse: true },
      });
      await waitEngine(page, 'analysing');
      await page.waitForFunction(() => document.querySelector('#depth').textContent !== '–', { timeout: 10000 * SCALE });
      await new Promise((r) => setTimeout(r, 1500));
      assert.equal(await page.evaluate(() => document.body.dataset.engine), 'analysing', 'the analysis ended by itself');
      // Timed inside the page: from the click to the engine's answer.
      const ms = await page.evaluate(() => new Promise((done) => {
        const t0 = performance.now();
        const seen = new MutationObserver(() => {
          if (document.body.dataset.engine === 'idle') {
            seen.disconnect();
            done(performance.now() - t0);
          }
        });
        seen.observe(document.body, { attributes: true });
        document.querySelector('#stop').click();
      }));
      assert.ok(ms < 500, `the stop took ${Math.round(ms)} ms`);
      console.log(`# ${build.name}: the stop took ${Math.round(ms)} ms`);
      assert.match(await text(page, '#status'), /analysis stopped/);
      // The analysis stays stopped: the position did not change.
      await new Promise((r) => setTimeout(r, 300));
      assert.equal(await page.evaluate(() => document.body.dataset.engine), 'idle');
      await page.closeAll();
    });
  });
}

describe('the board', () => {
  test('a five ends the game and says who won', async () => {
    // Black h8 i8 j8 k8 against white h9 i9 j9 k9; black to move.
    const page = await openBoard(browser, server, { hash: '#size=15&rule=freestyle&pos=h8h9i8i9j8j9k8k9', settings: TWO_HUMANS });
    await page.click('[data-cell="11,7"]'); // l8
    await waitStones(page, 9);
    assert.equal(await page.evaluate(() => document.body.dataset.result), 'black');
    assert.equal(await text(page, '#status'), 'Black wins with five at move 9.');
    assert.equal(await page.$$eval('#board .five', (e) => e.length), 1);
    await page.click('[data-cell="3,3"]');
    assert.match(await text(page, '#message'), /the game is over/);
    await waitStones(page, 9);
    await page.closeAll();
  });

  test('under renju a forbidden cell is marked and refused for black', async () => {
    // Black g8 h8 (a row) and i10 i9 (a column): i8 makes two open threes.
    const page = await openBoard(browser, server, { hash: '#size=15&rule=renju&pos=g8a15h8a1i10o15i9o1', settings: TWO_HUMANS });
    await page.waitForSelector('#board .forbid[data-cell="8,7"]', { timeout: 10000 * SCALE });
    await page.click('[data-cell="8,7"]');
    assert.match(await text(page, '#message'), /i8: that cell is forbidden for black under renju/);
    assert.equal(Object.keys(await stones(page)).length, 8);
    // A cell that is not forbidden is taken.
    await page.click('[data-cell="7,9"]');
    await waitStones(page, 9);
    // White has no forbidden cells: the marks go.
    assert.equal(await page.$$eval('#board .forbid', (e) => e.length), 0);
    await page.closeAll();
  });

  test('undo restores the position', async () => {
    const page = await openBoard(browser, server, {
      hash: '#size=15&rule=freestyle&pos=h8i9', settings: { black: 'human', white: 'engine', turnTime: 0.3 },
    });
    const before = await stones(page);
    await page.click('[data-cell="6,6"]');
    await waitStones(page, 4);
    await page.click('#undo');
    await waitStones(page, 2);
    assert.deepEqual(await stones(page), before);
    assert.equal(await page.$eval('#position', (e) => e.value), 'h8i9');
    assert.match(await page.evaluate(() => location.hash), /pos=h8i9$/);
    // Redo brings the two moves back, with the engine's move.
    await page.click('#redo');
    await page.click('#redo');
    await waitStones(page, 4);
    await page.closeAll();
  });

  test('Engine move plays one move for a side a human plays', async () => {
    const page = await openBoard(browser, server, { hash: '#size=15&rule=freestyle&pos=h8', settings: { ...TWO_HUMANS, turnTime: 0.3 } });
    await page.click('#go');
    await waitStones(page, 2);
    assert.equal(await page.$eval('#white', (e) => e.value), 'human');
    await waitEngine(page, 'idle');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(Object.keys(await stones(page)).length, 2, 'the engine went on playing');
    await page.closeAll();
  });

  test('a position string round-trips through the URL', async () => {
    const page = await openBoard(browser, server, { settings: TWO_HUMANS });
    await page.$eval('#position', (e) => { e.value = 'h8 h9 i8'; });
    await page.click('#load-position');
    await waitStones(page, 3);
    const url = await page.evaluate(() => location.href);
    assert.match(url, /#size=15&rule=freestyle&pos=h8h9i8$/);
    await page.closeAll();

    const again = await openBoard(browser, server, { hash: new URL(url).hash, settings: TWO_HUMANS });
    assert.deepEqual(await stones(again), { '7,7': 'black', '7,6': 'white', '8,7': 'black' });
    assert.equal(await again.$eval('#position', (e) => e.value), 'h8h9i8');
    await again.closeAll();
  });

  test('.psq and SGF exports re-import to the same game', async () => {
    const page = await openBoard(browser, server, { hash: '#size=20&rule=freestyle&pos=j10k11k10j11l10m10', settings: TWO_HUMANS });
    const dir = mkdtempSync(join(tmpdir(), 'kestrune-export-'));
    const exported = {};
    for (const [button, name] of [['#export-psq', 'game.psq'], ['#export-sgf', 'game.sgf']]) {
      await page.click(button);
      exported[name] = await page.$eval('#export-text', (e) => e.value);
      writeFileSync(join(dir, name), exported[name]);
    }
    assert.match(exported['game.psq'], /^Piskvorky 20x20, 11:11, 0\r?\n10,11,0\r?\n/);
    assert.match(exported['game.sgf'], /^\(;GM\[4\]FF\[4\].*SZ\[20\].*;B\[jk\];W\[kj\]/);
    const game = await page.evaluate(() => location.hash);

    for (const name of ['game.psq', 'game.sgf']) {
      await page.click('#new');
      await waitStones(page, 0);
      const input = await page.$('#import-file');
      await input.uploadFile(join(dir, name));
      await waitStones(page, 6);
      assert.equal(await page.evaluate(() => location.hash), game, name);
      assert.match(await text(page, '#message'), new RegExp(`Loaded ${name.replace('.', '\\.')}: 6 moves`));
    }
    await page.closeAll();
  });

  test('bad input gives a clear message and keeps the game', async () => {
    const page = await openBoard(browser, server, { hash: '#size=15&rule=freestyle&pos=h8h9', settings: TWO_HUMANS });
    const dir = mkdtempSync(join(tmpdir(), 'kestrune-bad-'));
    const cases = [
      ['a malformed position string', async () => {
        await page.$eval('#position', (e) => { e.value = 'h8h'; });
        await page.click('#load-position');
      }, /Cannot load the position string: "h" at character 3 is not a cell like h8\. The game is unchanged\./],
      ['a cell off the board', async () => {
        await page.$eval('#position', (e) => { e.value = 'h8p1'; });
        await page.click('#load-position');
      }, /p1 is off the 15x15 board/],
      ['a .psq file with a bad header', async () => {
        writeFileSync(join(dir, 'bad.psq'), 'Gomoku 15x15\n8,8,0\n');
        await (await page.$('#import-file')).uploadFile(join(dir, 'bad.psq'));
      }, /Cannot load bad\.psq: the first line must be like "Piskvorky 15x15, 11:11, 0"/],
      ['a .psq file playing a cell twice', async () => {
        writeFileSync(join(dir, 'twice.psq'), 'Piskvorky 15x15, 11:11, 0\n8,8,0\n9,9,0\n8,8,0\n');
        await (await page.$('#import-file')).uploadFile(join(dir, 'twice.psq'));
      }, /line 4: 8,8 is played twice/],
      ['an SGF file of another game', async () => {
        writeFileSync(join(dir, 'go.sgf'), '(;GM[1]SZ[19];B[pd];W[dp])');
        await (await page.$('#import-file')).uploadFile(join(dir, 'go.sgf'));
      }, /GM\[1\] is not gomoku/],
      ['a link with a bad position', async () => {
        await page.evaluate(() => { location.hash = '#size=15&pos=h8h8'; });
      }, /Cannot load the link: h8 is played twice/],
    ];
    for (const [what, act, message] of cases) {
      await act();
      await page.waitForFunction(() => document.querySelector('#message').className === 'error', { timeout: 5000 * SCALE });
      assert.match(await text(page, '#message'), message, what);
      assert.deepEqual(await stones(page), { '7,7': 'black', '7,6': 'white' }, `${what}: the game changed`);
      await page.evaluate(() => { document.querySelector('#message').className = ''; });
    }
    assert.match(await page.evaluate(() => location.hash), /pos=h8h9$/, 'the link still names the game');
    await page.closeAll();
  });

  test('a screenshot of a game in the middle, with the analysis shown', async () => {
    // The engine plays both sides for a while, which fills the value graph;
    // then two people take over and the engine analyses, three lines deep.
    const page = await openBoard(browser, server, { settings: { black: 'engine', white: 'engine', turnTime: 0.2, analyse: false, nbest: 3 } });
    await page.setViewport({ width: 1280, height: 1000 });
    // Both sides go to people in the same turn of the page's event loop that
    // sees the twelfth stone: switched from here, one round trip each, the
    // engines played on to 24 stones on a loaded machine, and the position
    // was won by then (the analysis ended without three lines to show).
    const played = 12;
    await waitPage(page, (n) => {
      if (document.querySelectorAll('#board .stone').length < n) return false;
      for (const sel of ['#black', '#white']) {
        const e = document.querySelector(sel);
        e.value = 'human';
        e.dispatchEvent(new Event('change', { bubbles: true }));
      }
      return true;
    }, played, 30000);
    await setControl(page, '#analyse', true);
    // A game the engine plays against itself may be decided by its twelfth
    // stone, and a decided position's analysis ends without three lines to
    // show: the record is then stepped back a move at a time, to the latest
    // position still open.
    const threeLines = () => document.querySelectorAll('#board .nbest').length === 3 && document.querySelectorAll('#board .ghost').length >= 3;
    for (let back = 0; ; ++back) {
      await waitPage(page, `(${threeLines})() || /analysis finished/.test(document.querySelector('#status').textContent)`, null, 20000);
      if (await page.evaluate(threeLines)) {
        console.log(`# screenshot position: ${played - back} stones`);
        break;
      }
      assert.ok(back < 6, 'one of the last six positions of the game is still open');
      await page.keyboard.press('ArrowLeft');
      await waitStones(page, played - back - 1);
      await new Promise((r) => setTimeout(r, 500));
    }
    await new Promise((r) => setTimeout(r, 1500));
    assert.ok(await page.$$eval('#graph .graph-dot', (e) => e.length) >= 10, 'the graph has the values of the game');
    const path = artifactPath('screenshot.png');
    await page.screenshot({ path });
    await page.click('#stop');
    await waitEngine(page, 'idle');
    console.log(`# screenshot: ${path}`);
    await page.closeAll();
  });
});
