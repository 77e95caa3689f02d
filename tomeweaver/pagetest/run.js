#!/usr/bin/env node
// Runs tomeweaver's page tests (pages.test.js) in headless Chromium against the real
// program behind nivra-devhost; another program's page tests run through it with
// --tests FILE and read the same settings under PAGETEST_* names.
//
//   node run.js --devhost build/bin/nivra-devhost --program build/bin/tomeweaver \
//               --fixtures tomeweaver/fixtures/reading-blog --work build/tomeweaver-pagetest
//
// Chromium is the one on PATH (chromium, chromium-browser) or the file named by
// CHROMIUM_PATH. Without one the run prints "skipped: ..." and exits 77, the code the
// test is registered to be skipped with; under CI=true, where every test must run, it
// fails instead. playwright-core is installed with `npm ci`
// into the work folder (it downloads no browser); later runs reuse it while the lock
// file is unchanged.
'use strict';

const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const SKIP = 77;

function argValue(name, fallback) {
  const i = process.argv.indexOf(name);
  return i >= 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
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
  const stamp = path.join(work, 'node_modules', '.tomeweaver-lock');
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

function main() {
  const devhost = path.resolve(argValue('--devhost', 'build/bin/nivra-devhost'));
  const program = path.resolve(argValue('--program', 'build/bin/tomeweaver'));
  const fixtures = path.resolve(argValue('--fixtures', path.join(__dirname, '..', 'fixtures', 'reading-blog')));
  const work = path.resolve(argValue('--work', path.join(path.dirname(devhost), '..', 'tomeweaver-pagetest')));

  const tests = path.resolve(argValue('--tests', path.join(__dirname, 'pages.test.js')));

  const chromium = findChromium();
  if (!chromium) {
    const reason = 'no chromium on PATH and no CHROMIUM_PATH (install Debian\'s chromium)';
    if (process.env.CI === 'true') {
      console.error('pagetest: ' + reason + ' (CI=true: a test that cannot run fails)');
      return 1;
    }
    console.log('skipped: ' + reason);
    return SKIP;
  }
  for (const [what, file] of [['nivra-devhost', devhost], [path.basename(program), program]]) {
    if (!isExecutable(file)) {
      console.error('pagetest: ' + what + ' not found at ' + file);
      return 1;
    }
  }
  if (!ensureModules(work)) return 1;

  const result = spawnSync(process.execPath, ['--test', '--test-reporter=spec',
    tests], {
    stdio: 'inherit',
    env: {
      ...process.env,
      TOMEWEAVER_PAGETEST_CHROMIUM: chromium,
      TOMEWEAVER_PAGETEST_DEVHOST: devhost,
      TOMEWEAVER_PAGETEST_PROGRAM: program,
      TOMEWEAVER_PAGETEST_FIXTURES: fixtures,
      TOMEWEAVER_PAGETEST_WORK: work,
      PAGETEST_CHROMIUM: chromium,
      PAGETEST_DEVHOST: devhost,
      PAGETEST_PROGRAM: program,
      PAGETEST_FIXTURES: fixtures,
      PAGETEST_WORK: work
    }
  });
  if (result.error) {
    console.error('pagetest: ' + result.error.message);
    return 1;
  }
  return result.status === null ? 1 : result.status;
}

process.exitCode = main();
