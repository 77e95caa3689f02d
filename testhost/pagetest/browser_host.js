// What every page test file shares: nivra-devhost running the program under test on a
// free port, and headless Chromium. run.js puts the paths into the environment.
//
//   const pt = require(process.env.NIVRA_PAGETEST_HELPERS);
//   const host = await pt.startDevhost({ cwd: scratch, args: ['--fixtures', dir] });
//   const browser = await pt.launchBrowser(scratch);   // a persistent context
//   ...
//   await browser.close(); await host.stop();
'use strict';

const { spawn } = require('node:child_process');
const { createRequire } = require('node:module');
const path = require('node:path');

const env = process.env;
const work = env.NIVRA_PAGETEST_WORK;
const { chromium } = createRequire(path.join(work, 'package.json'))('playwright-core');

// Starts nivra-devhost with only the program under test on a free port; resolves with
// {base, shortName, output(), stop()} once the program has registered.
function startDevhost({ cwd, args = [], shortName }) {
  const name = shortName || path.basename(env.NIVRA_PAGETEST_PROGRAM);
  let output = '';
  const child = spawn(env.NIVRA_PAGETEST_DEVHOST,
    ['--port', '0', '--program', env.NIVRA_PAGETEST_PROGRAM, '--timeout', '60', ...args],
    { cwd, stdio: ['ignore', 'pipe', 'pipe'] });
  const stop = () => {
    if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
    return new Promise((resolve) => {
      const timer = setTimeout(() => { child.kill('SIGKILL'); }, 10000);
      child.removeAllListeners('exit');
      child.on('exit', () => { clearTimeout(timer); resolve(); });
      child.kill('SIGTERM');
    });
  };
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('nivra-devhost did not start:\n' + output)), 60000);
    const take = (chunk) => {
      output += chunk.toString();
      const address = /development host: (http:\/\/127\.0\.0\.1:\d+)\//.exec(output);
      if (address && output.includes('Press Ctrl+C')) {
        clearTimeout(timer);
        if (!new RegExp(name + ': .*\\[registered').test(output)) {
          stop().then(() => reject(new Error(name + ' did not register:\n' + output)));
          return;
        }
        resolve({ base: address[1], shortName: name, output: () => output, stop });
      }
    };
    child.stdout.on('data', take);
    child.stderr.on('data', take);
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error('nivra-devhost ended (' + code + '):\n' + output));
    });
  });
}

// Headless Chromium with a profile in `scratch`, downloads accepted.
function launchBrowser(scratch, options = {}) {
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync'];
  // Chromium will not start as root with its sandbox; users keep it.
  if (root) args.push('--no-sandbox');
  return chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: env.NIVRA_PAGETEST_CHROMIUM,
    headless: true,
    chromiumSandbox: !root,
    args,
    viewport: { width: 1280, height: 900 },
    locale: 'zh-CN',
    acceptDownloads: true,
    ...options
  });
}

// A screenshot of the whole page (or, with {fullPage: false}, of the window) into the
// work folder, where people look at them.
function shoot(page, name, options = {}) {
  return page.screenshot({ path: path.join(work, name), fullPage: true, ...options });
}

module.exports = { env, work, startDevhost, launchBrowser, shoot };
