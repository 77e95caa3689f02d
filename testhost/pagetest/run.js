#!/usr/bin/env node
// Runs one program's page tests (a node:test file) in headless Chromium against the
// real program behind nivra-devhost.
//
//   node run.js --test tomeweaver/pagetest/pages.test.js \
//               --devhost build/bin/nivra-devhost --program build/bin/tomeweaver \
//               --fixtures tomeweaver/fixtures/reading-blog --work build/tomeweaver/pagetest \
//               [--need-env NAME ...] [--data FILE]
//
// Chromium is the one on PATH (chromium, chromium-browser) or the file named by
// CHROMIUM_PATH. Without one, or without a variable named by --need-env (the test
// database's address, say), the run prints "skipped: ..." and exits 77, the code the
// test is registered to be skipped with; under CI=true, where every test must run, it
// fails instead. playwright-core is installed with `npm ci` from the lock file beside
// this script into the work folder (it downloads no browser); later runs reuse it
// while the lock file is unchanged. The test file reads what it runs against from
// the environment (browser_host.js).
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SKIP = 77;

function argValue(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

function argValues(name) {
  const out = [];
  process.argv.forEach((arg, i) => {
    if (arg === name && i + 1 < process.argv.length) out.push(process.argv[i + 1]);
  });
  return out;
}

function isExecutable(file) {
  try {
    fs.accessSync(file, fs.constants.X_OK);
    return fs.statSync(file).isFile();
  } catch (e) {
    return false;
  }
}

function findChromium() {
  const configured = process.env.CHROMIUM_PATH;
  if (configured) return isExecutable(configured) ? configured : null;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    if (!dir) continue;
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (isExecutable(candidate)) return candidate;
    }
  }
  return null;
}

// Installs playwright-core into `work` unless the same lock file was installed there.
function ensureModules(work) {
  const lock = fs.readFileSync(path.join(__dirname, 'package-lock.json'), 'utf8');
  const stamp = path.join(work, 'node_modules', '.pagetest-lock');
  const installed = path.join(work, 'node_modules', 'playwright-core', 'package.json');
  if (fs.existsSync(installed) && fs.existsSync(stamp) && fs.readFileSync(stamp, 'utf8') === lock) {
    return true;
  }
  fs.mkdirSync(work, { recursive: true });
  fs.copyFileSync(path.join(__dirname, 'package.json'), path.join(work, 'package.json'));
  fs.writeFileSync(path.join(work, 'package-lock.json'), lock);
  const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';
  const result = spawnSync(npm, ['ci', '--no-audit', '--no-fund', '--loglevel=error'], {
    cwd: work,
    stdio: 'inherit',
    env: { ...process.env, PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD: '1' }
  });
  if (result.status !== 0) {
    console.error('pagetest: npm ci failed in ' + work);
    return false;
  }
  fs.writeFileSync(stamp, lock);
  return true;
}

// A reason the tests cannot run: skipped by hand, a failure under CI=true.
function cannotRun(reason) {
  if (process.env.CI === 'true') {
    console.error('pagetest: ' + reason + ' (CI=true: a test that cannot run fails)');
    return 1;
  }
  console.log('skipped: ' + reason);
  return SKIP;
}

function main() {
  const testFile = argValue('--test', null);
  if (!testFile) {
    console.error('pagetest: say which test file to run: --test FILE');
    return 1;
  }
  const devhost = path.resolve(argValue('--devhost', 'build/bin/nivra-devhost'));
  const program = path.resolve(argValue('--program', ''));
  const fixtures = argValue('--fixtures', null);
  const data = argValue('--data', null);
  const work = path.resolve(argValue('--work', path.join(path.dirname(devhost), '..', 'pagetest')));

  const chromium = findChromium();
  if (!chromium) return cannotRun('no chromium on PATH and no CHROMIUM_PATH (install Debian\'s chromium)');
  for (const name of argValues('--need-env')) {
    if (!process.env[name]) {
      return cannotRun(name + ' is not set: start the test services first ' +
        '(d=$(mktemp -d); eval "$(scripts/test-services.sh start $d)")');
    }
  }
  for (const [what, file] of [['nivra-devhost', devhost], ['the program', program]]) {
    if (!isExecutable(file)) {
      console.error('pagetest: ' + what + ' not found at ' + file);
      return 1;
    }
  }
  if (!ensureModules(work)) return 1;

  const result = spawnSync(process.execPath, ['--test', '--test-reporter=spec', path.resolve(testFile)], {
    stdio: 'inherit',
    env: {
      ...process.env,
      NIVRA_PAGETEST_HELPERS: path.join(__dirname, 'browser_host.js'),
      NIVRA_PAGETEST_CHROMIUM: chromium,
      NIVRA_PAGETEST_DEVHOST: devhost,
      NIVRA_PAGETEST_PROGRAM: program,
      NIVRA_PAGETEST_FIXTURES: fixtures ? path.resolve(fixtures) : '',
      NIVRA_PAGETEST_DATA: data ? path.resolve(data) : '',
      NIVRA_PAGETEST_WORK: work
    }
  });
  if (result.error) {
    console.error('pagetest: ' + result.error.message);
    return 1;
  }
  return result.status === null ? 1 : result.status;
}

process.exitCode = main();
