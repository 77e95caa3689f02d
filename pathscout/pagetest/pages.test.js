// pathscout's admin page in headless Chromium, against the real program behind
// nivra-devhost with a small SQLite blog database. Started by tomeweaver's
// testhost/pagetest/run.js (--test), which finds Chromium and installs playwright-core;
// the environment names them (NIVRA_PAGETEST_*).
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { spawn, spawnSync } = require('node:child_process');
const { createRequire } = require('node:module');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

const env = process.env;
const work = env.NIVRA_PAGETEST_WORK;
const { chromium } = createRequire(path.join(work, 'package.json'))('playwright-core');

let devhost = null;
let devhostOutput = '';
let base = '';
let context = null;
let scratch = '';

// A blog database with its two tables and one article whose alias is empty.
function makeDatabase() {
  const file = path.join(scratch, 'blog.db');
  const sql = [
    'CREATE TABLE website (siteId INTEGER PRIMARY KEY, name VARCHAR(128) NOT NULL, value TEXT);',
    'CREATE TABLE log (logId INTEGER PRIMARY KEY, title VARCHAR(255), alias VARCHAR(128), content TEXT,',
    ' markdown TEXT, digest TEXT, keywords VARCHAR(255), privacy INTEGER NOT NULL, rubbish INTEGER NOT NULL,',
    ' thumbnail VARCHAR(255));',
    "INSERT INTO website (name, value) VALUES ('title', '<b>Page</b> blog');",
    "INSERT INTO log VALUES (1, '<i>First</i>', '', '<p>x</p>', NULL, 'd', 'k', 0, 0, NULL);"
  ].join('\n');
  const r = spawnSync('sqlite3', [file], { input: sql });
  if (r.status !== 0) throw new Error('sqlite3 failed: ' + (r.stderr || '').toString());
  const props = path.join(scratch, 'db.properties');
  fs.writeFileSync(props, 'jdbcUrl=jdbc:sqlite:' + file + '\n');
  return props;
}

function startDevhost(props) {
  return new Promise((resolve, reject) => {
    devhost = spawn(env.NIVRA_PAGETEST_DEVHOST, [
      '--port', '0', '--program', env.NIVRA_PAGETEST_PROGRAM, '--db-properties', props, '--timeout', '60'
    ], { cwd: scratch, stdio: ['ignore', 'pipe', 'pipe'] });
    const timer = setTimeout(() => reject(new Error('nivra-devhost did not start:\n' + devhostOutput)), 30000);
    const take = (chunk) => {
      devhostOutput += chunk.toString();
      const address = /development host: (http:\/\/127\.0\.0\.1:\d+)\//.exec(devhostOutput);
      if (address && devhostOutput.includes('Press Ctrl+C')) {
        clearTimeout(timer);
        if (!/pathscout: .*\[registered\]/.test(devhostOutput)) {
          reject(new Error('pathscout did not register:\n' + devhostOutput));
          return;
        }
        resolve(address[1]);
      }
    };
    devhost.stdout.on('data', take);
    devhost.stderr.on('data', take);
    devhost.on('exit', (code) => { clearTimeout(timer); reject(new Error('nivra-devhost ended (' + code + '):\n' + devhostOutput)); });
  });
}

function stopDevhost() {
  if (!devhost || devhost.exitCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const timer = setTimeout(() => { devhost.kill('SIGKILL'); }, 10000);
    devhost.removeAllListeners('exit');
    devhost.on('exit', () => { clearTimeout(timer); resolve(); });
    devhost.kill('SIGTERM');
  });
}

async function openAdmin(options) {
  const page = await context.newPage();
  if (options && options.viewport) await page.setViewportSize(options.viewport);
  // The page's own requests must stay on this host.
  page.on('request', (r) => {
    if (!r.url().startsWith(base) && !r.url().startsWith('data:')) page.foreign = (page.foreign || []).concat(r.url());
  });
  await page.goto(base + '/pathscout/');
  await page.waitForSelector('.ps-title');
  return page;
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'pathscout-pagetest-'));
  base = await startDevhost(makeDatabase());
  const root = typeof process.getuid === 'function' && process.getuid() === 0;
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (root) args.push('--no-sandbox');
  context = await chromium.launchPersistentContext(path.join(scratch, 'profile'), {
    executablePath: env.NIVRA_PAGETEST_CHROMIUM, headless: true, chromiumSandbox: !root, args,
    viewport: { width: 1280, height: 900 }, locale: 'zh-CN'
  });
});

after(async () => {
  if (context) await context.close();
  await stopDevhost();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

test('before any check the page shows the idle state', async () => {
  const page = await openAdmin();
  assert.equal(await page.title(), 'pathscout');
  assert.equal(await page.locator('.ps-subtitle').textContent(), '检查公开页面、文章资源、SEO、生成文件、数据库和目录权限');
  assert.deepEqual(await page.locator('.ps-buttons .ps-btn').allTextContents(), ['刷新', '立即检查']);
  assert.deepEqual(await page.locator('.ps-stat-value').allTextContents(), ['100 / 100', '0', '0', '0']);
  assert.equal(await page.locator('.ps-notice-message').textContent(), '尚未执行检查');
  assert.equal(await page.locator('.ps-issues .ps-empty').textContent(), '暂无检查结果');
  assert.equal(await page.locator('.ps-suggestions .ps-empty').textContent(), '暂无建议');
  assert.equal(await page.locator('.ps-records .ps-empty').textContent(), '暂无检查记录');
  assert.equal(await page.locator('input[name=maxPages]').inputValue(), '12');
  assert.equal(page.foreign, undefined);
  await page.close();
});

test('a check shows its result, and an issue route is asked of the console', async () => {
  const page = await openAdmin();
  await page.locator('.ps-run').click();
  await page.waitForSelector('.ps-message-success', { timeout: 60000 });
  assert.equal(await page.locator('.ps-message-success').textContent(), '检查完成');
  assert.equal(await page.locator('.ps-notice-message').textContent(), '数据库: SQLite');
  assert.match(await page.locator('.ps-notice-description').textContent(), /^最近检查: /);
  const titles = await page.locator('.ps-issue .ps-entry-title').allTextContents();
  // The development host serves no blog pages: the crawl fails, wholly or in part.
  assert.ok(titles.includes('公开页面无法抓取') || titles.includes('部分页面抓取失败'), titles.join(','));
  assert.ok(titles.includes('文章访问地址异常'), titles.join(','));
  // Texts from the database are shown as text.
  assert.equal(await page.locator('.ps-issues i, .ps-issues b').count(), 0);
  assert.ok((await page.locator('.ps-issues').textContent()).includes('<i>First</i>'));
  assert.equal(await page.locator('.ps-record').count(), 1);
  assert.match(await page.locator('.ps-record .ps-line').textContent(), /^页面 \d+\/\d+ · 文章 1\/1 · /);

  await page.evaluate(() => {
    window.sent = [];
    window.parent.postMessage = (message, origin) => window.sent.push({ message, origin });
  });
  const issue = page.locator('.ps-issue', { hasText: '文章访问地址异常' });
  await issue.locator('.ps-go').click();
  assert.deepEqual(await page.evaluate(() => window.sent), [{
    message: { source: 'nivra-plugin', type: 'nivra-admin:navigate', route: '/article' }, origin: '*'
  }]);
  // The maintenance issue has no route and no button to one.
  const fragment = page.locator('.ps-issue', { hasText: '建议执行数据库维护' });
  if (await fragment.count()) assert.equal(await fragment.locator('.ps-go').count(), 0);
  await page.close();
});

test('maintenance and saving settings show their outcome', async () => {
  const page = await openAdmin();
  await page.waitForSelector('.ps-optimize');
  await page.locator('.ps-optimize').click();
  await page.waitForSelector('.ps-message-success', { timeout: 60000 });
  assert.equal(await page.locator('.ps-message-success').textContent(), '数据库维护已执行，检查结果已刷新');
  await page.locator('.ps-message-success').evaluate((e) => e.remove());

  await page.locator('input[name=maxPages]').fill('7');
  await page.locator('.ps-save').click();
  await page.waitForSelector('.ps-message-success');
  assert.equal(await page.locator('.ps-message-success').textContent(), '检查设置已保存');
  assert.equal(await page.locator('input[name=maxPages]').inputValue(), '7');
  await page.locator('.ps-message-success').evaluate((e) => e.remove());
  // Out of range, the form refuses before anything is sent.
  await page.locator('input[name=maxPages]').fill('99');
  await page.locator('.ps-save').click();
  assert.equal(await page.locator('.ps-message').count(), 0);
  await page.locator('.ps-refresh').click();
  await page.waitForFunction(() => !document.querySelector('.ps-run[disabled]'));
  assert.equal(await page.locator('input[name=maxPages]').inputValue(), '7');
  await page.close();
});

test('dark mode and the narrow layout', async () => {
  const page = await openAdmin({ viewport: { width: 375, height: 800 } });
  const widths = await page.evaluate(() => ({
    page: document.documentElement.scrollWidth,
    stats: getComputedStyle(document.querySelector('.ps-stats')).gridTemplateColumns.split(' ').length,
    columns: getComputedStyle(document.querySelector('.ps-columns')).gridTemplateColumns.split(' ').length
  }));
  assert.ok(widths.page <= 375, 'the page is wider than the window: ' + widths.page);
  assert.equal(widths.stats, 1);
  assert.equal(widths.columns, 1);
  await page.close();

  const dark = await context.newPage();
  await dark.setExtraHTTPHeaders({ 'Dark-Mode': 'true' });
  await dark.goto(base + '/pathscout/');
  await dark.waitForSelector('.ps-title');
  const colours = await dark.evaluate(() => {
    const s = getComputedStyle(document.querySelector('.ps-page'));
    return [s.backgroundColor, s.color, document.body.className];
  });
  assert.deepEqual(colours, ['rgb(20, 20, 20)', 'rgb(223, 223, 223)', 'dark']);
  await dark.close();
});
