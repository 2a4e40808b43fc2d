// What the browser tests share: the local server (scripts/serve-web), headless
// Chromium from Debian driven by puppeteer-core, and small helpers that read
// the page the way a person would see it.

import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, '..', '..');
// Test artefacts (the screenshot) go here; nothing in it is committed.
export const ARTIFACTS = process.env.KESTRUNE_WEB_ARTIFACTS ?? join(ROOT, 'build-web');

// Waits under load are stretched by this factor (KESTRUNE_TIMEOUT_SCALE, as
// for the engine's own end-to-end tests).
export const SCALE = Number(process.env.KESTRUNE_TIMEOUT_SCALE ?? 1) || 1;

export async function startServer() {
  const proc = spawn('python3', [join(ROOT, 'scripts', 'serve-web'), '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const url = await new Promise((ok, fail) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /^(http:\/\/\S+)\n/.exec(out);
      if (m) ok(m[1].replace('localhost', '127.0.0.1'));
    });
    proc.on('exit', (code) => fail(new Error(`the server ended (${code}) before it listened`)));
  });
  return { url, stop: () => proc.kill() };
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'kestrune-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.KESTRUNE_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
      `--user-data-dir=${profile}`,
    ],
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    rmSync(profile, { recursive: true, force: true });
  };
  return browser;
}

// A page of its own (own storage) at the board, with the given settings
// stored before the page reads them; resolves once the engine has greeted.
export async function openBoard(browser, server, { hash = '', query = '', settings = null, greet = true } = {}) {
  const context = await browser.createBrowserContext();
  const page = await context.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  page.errors = [];
  page.on('pageerror', (e) => page.errors.push(String(e?.message ?? e)));
  page.on('console', (m) => {
    if (m.type() === 'error') page.errors.push(`console: ${m.text()}`);
  });
  if (settings)
    await page.evaluateOnNewDocument((s) => localStorage.setItem('kestrune-settings', JSON.stringify(s)), settings);
  await page.goto(`${server.url}${query}${hash}`);
  if (greet) await waitEngine(page, (s) => s !== 'loading', 60000);
  page.closeAll = () => context.close();
  return page;
}

// Waits until the engine's status (body[data-engine]) satisfies test.
export async function waitEngine(page, test, timeout = 20000) {
  const want = typeof test === 'string' ? (s) => s === test : test;
  const deadline = Date.now() + timeout * SCALE;
  for (;;) {
    const s = await page.evaluate(() => document.body.dataset.engine);
    if (want(s)) return s;
    if (Date.now() > deadline) throw new Error(`engine status stayed ${s}`);
    await new Promise((r) => setTimeout(r, 25));
  }
}

// The stones on the board, "x,y" -> 'black' | 'white'.
export async function stones(page) {
  return page.$$eval('#board .stone', (els) => Object.fromEntries(els.map((e) => [e.dataset.cell, e.classList.contains('black') ? 'black' : 'white'])));
}

// What the page shows, for the message of a wait that failed.
export async function describe(page) {
  const seen = await page.evaluate(() => ({
    stones: document.querySelectorAll('#board .stone').length,
    engine: document.body.dataset.engine,
    status: document.querySelector('#status').textContent,
    message: document.querySelector('#message').textContent,
  })).catch((e) => ({ unreadable: String(e) }));
  return JSON.stringify({ ...seen, errors: page.errors });
}

// Waits for the page to satisfy fn(arg); a timeout says what the page showed.
export async function waitPage(page, fn, arg, timeout = 20000) {
  try {
    await page.waitForFunction(fn, { timeout: timeout * SCALE }, arg);
  } catch (e) {
    throw new Error(`${e.message}; the page: ${await describe(page)}`);
  }
}

export async function waitStones(page, n, timeout = 20000) {
  await waitPage(page, (k) => document.querySelectorAll('#board .stone').length === k, n, timeout);
}

export const text = (page, sel) => page.$eval(sel, (e) => e.textContent);

// Sets a form control as a person would, firing its change event.
export async function setControl(page, sel, value) {
  await page.$eval(sel, (e, v) => {
    if (e.type === 'checkbox') e.checked = v;
    else e.value = v;
    e.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

export function artifactPath(name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  return join(ARTIFACTS, name);
}

// Settings of a game between two people, so that no engine move gets in the way.
export const TWO_HUMANS = { black: 'human', white: 'human', analyse: false };
