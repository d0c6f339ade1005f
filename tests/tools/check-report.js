#!/usr/bin/env node
// Opens a report page in headless Chromium and checks it the way a reader's browser would see it:
// the page loads with no console error and no network request, and every image and audio element
// resolves to a file inside the report's directory and loads. Saves a screenshot of the page.
//
// Speaks the DevTools protocol over --remote-debugging-pipe (fd 3 in, fd 4 out, one JSON message
// per NUL), so it needs nothing but Node and the browser: no port, no packages.
//
// Usage: node check-report.js CHROMIUM PAGE.html SCREENSHOT.png
// Exit status: 0 all good, 1 a check failed, 2 the browser could not be driven.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL, fileURLToPath } = require('url');

const [chromium, pagePath, screenshotPath] = process.argv.slice(2);
if (!chromium || !pagePath || !screenshotPath) {
  console.error('usage: node check-report.js CHROMIUM PAGE.html SCREENSHOT.png');
  process.exit(2);
}
const page = path.resolve(pagePath);
const reportDirectory = path.dirname(page);
const timeoutMs = 120000;

const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'sonoloom-chromium-'));
const browser = spawn(chromium, [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
  '--disable-default-apps', '--disable-extensions', '--mute-audio', '--hide-scrollbars',
  `--user-data-dir=${profile}`, '--remote-debugging-pipe', 'about:blank',
], { stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe'] });

let browserLog = '';
browser.stderr.on('data', (chunk) => { browserLog = (browserLog + chunk).slice(-20000); });

let nextId = 1;
const pending = new Map();
const listeners = [];
let received = Buffer.alloc(0);
browser.stdio[4].on('data', (chunk) => {
  received = Buffer.concat([received, chunk]);
  for (let end; (end = received.indexOf(0)) >= 0;) {
    const message = JSON.parse(received.subarray(0, end).toString('utf8'));
    received = received.subarray(end + 1);
    if (message.id !== undefined && pending.has(message.id)) {
      const { resolve, reject, method } = pending.get(message.id);
      pending.delete(message.id);
      if (message.error) {
        reject(new Error(`${method}: ${message.error.message}`));
      } else {
        resolve(message.result);
      }
    } else if (message.method) {
      listeners.forEach((listener) => listener(message));
    }
  }
});

function send(method, params = {}, sessionId = undefined) {
  const id = nextId++;
  const message = { id, method, params };
  if (sessionId) {
    message.sessionId = sessionId;
  }
  browser.stdio[3].write(JSON.stringify(message) + '\0');
  return new Promise((resolve, reject) => pending.set(id, { resolve, reject, method }));
}

function waitFor(method, ms) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${method} within ${ms} ms`)), ms);
    listeners.push((message) => {
      if (message.method === method) {
        clearTimeout(timer);
        resolve(message.params);
      }
    });
  });
}

function insideReport(fileUrl) {
  try {
    const file = fileURLToPath(fileUrl);
    return path.relative(reportDirectory, file).split(path.sep)[0] !== '..' && fs.existsSync(file);
  } catch (error) {
    return false;
  }
}

async function check() {
  const problems = [];
  const requests = [];
  const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
  const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
  const inPage = (method, params) => send(method, params, sessionId);

  listeners.push((message) => {
    if (message.sessionId !== sessionId) {
      return;
    }
    const { method, params } = message;
    if (method === 'Runtime.consoleAPICalled' && ['error', 'assert'].includes(params.type)) {
      problems.push(`console ${params.type}: ${params.args.map((a) => a.value ?? a.description).join(' ')}`);
    } else if (method === 'Runtime.exceptionThrown') {
      problems.push(`exception: ${params.exceptionDetails.text}`);
    } else if (method === 'Log.entryAdded' && params.entry.level === 'error') {
      problems.push(`console error: ${params.entry.text} ${params.entry.url ?? ''}`);
    } else if (method === 'Network.requestWillBeSent') {
      requests.push(params.request.url.slice(0, 120));
    } else if (method === 'Network.loadingFailed') {
      // A player stops fetching once it has read what preload="metadata" asks for; whether it
      // could play is checked on the element itself below.
      const stoppedPlayer = params.type === 'Media' && params.errorText === 'net::ERR_ABORTED';
      if (!stoppedPlayer) {
        problems.push(`failed to load (${params.type}): ${params.errorText}`);
      }
    }
  });
  await inPage('Page.enable');
  await inPage('Runtime.enable');
  await inPage('Log.enable');
  await inPage('Network.enable');
  await inPage('Emulation.setDeviceMetricsOverride',
    { width: 1280, height: 900, deviceScaleFactor: 1, mobile: false });

  const loaded = waitFor('Page.loadEventFired', 60000);
  await inPage('Page.navigate', { url: pathToFileURL(page).href });
  await loaded;

  // Every image decoded and every player with its audio's metadata read (or failed).
  const { result } = await inPage('Runtime.evaluate', {
    awaitPromise: true,
    returnByValue: true,
    expression: `(async () => {
      const players = [...document.querySelectorAll('audio')];
      await Promise.all(players.map((a) => a.readyState >= 1 || a.error ? null : new Promise((done) => {
        a.addEventListener('loadedmetadata', done, { once: true });
        a.addEventListener('error', done, { once: true });
        setTimeout(done, 20000);
      })));
      return {
        title: document.title,
        rows: document.querySelectorAll('tbody tr').length,
        images: [...document.querySelectorAll('img')].map((i) => ({
          src: i.currentSrc || i.src, loaded: i.complete && i.naturalWidth > 0,
          width: i.naturalWidth, height: i.naturalHeight })),
        players: players.map((a) => ({
          src: a.currentSrc || a.src, loaded: !a.error && a.readyState >= 1, seconds: a.duration })),
      };
    })()`,
  });
  const summary = result.value;
  for (const element of [...summary.images, ...summary.players]) {
    if (!element.src.startsWith('file:') || !insideReport(element.src)) {
      problems.push(`not a file in the report: ${element.src}`);
    } else if (!element.loaded) {
      problems.push(`does not load: ${element.src}`);
    }
  }
  for (const url of requests) {
    if (!url.startsWith('file:') && !url.startsWith('data:')) {
      problems.push(`network request: ${url}`);
    } else if (url.startsWith('file:') && !insideReport(url)) {
      problems.push(`request for a file not in the report: ${url}`);
    }
  }

  const metrics = await inPage('Page.getLayoutMetrics');
  const size = metrics.cssContentSize || metrics.contentSize;
  const shot = await inPage('Page.captureScreenshot', {
    format: 'png',
    captureBeyondViewport: true,
    clip: {
      x: 0,
      y: 0,
      width: Math.max(1280, Math.ceil(size.width)),
      height: Math.min(Math.ceil(size.height), 16000),
      scale: 1,
    },
  });
  fs.writeFileSync(screenshotPath, Buffer.from(shot.data, 'base64'));

  summary.requests = requests;
  summary.problems = problems;
  return summary;
}

const deadline = setTimeout(() => {
  console.error(`no answer from the browser within ${timeoutMs} ms\n${browserLog}`);
  browser.kill('SIGKILL');
  process.exit(2);
}, timeoutMs);

browser.on('error', (error) => {
  console.error(`cannot start ${chromium}: ${error.message}`);
  process.exit(2);
});

check().then((summary) => {
  console.log(JSON.stringify(summary, null, 2));
  return summary.problems.length === 0 ? 0 : 1;
}, (error) => {
  console.error(`${error.message}\n${browserLog}`);
  return 2;
}).then(async (status) => {
  clearTimeout(deadline);
  const exited = new Promise((resolve) => browser.once('exit', resolve));
  send('Browser.close').catch(() => {});
  await Promise.race([exited, new Promise((resolve) => setTimeout(resolve, 10000))]);
  browser.kill('SIGKILL');
  fs.rmSync(profile, { recursive: true, force: true });
  process.exit(status);
});
