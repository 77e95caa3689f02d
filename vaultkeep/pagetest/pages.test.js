// vaultkeep's admin page in headless Chromium, against the real program behind
// nivra-devhost and a scratch copy of the sample blog's database on the test MariaDB
// (NIVRA_TEST_MARIADB_*). Started by testhost/pagetest/run.js.
//
// The whole-site export and the import precheck run in the real program over that
// database and the sample blog's media; stand-ins (routes of the browser) answer only
// where a test shows how the page renders odd values and failures.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const pt = require(process.env.NIVRA_PAGETEST_HELPERS);

let devhost = null;
let base = '';
let context = null;
let scratch = '';
let database = null;
let backupFolder = '';

// ---- the scratch database -----------------------------------------------------------

// The test server from NIVRA_TEST_MARIADB_URL (jdbc:mariadb://HOST:PORT/DB).
function server() {
  const url = /^jdbc:[a-z]+:\/\/([^:/]+):(\d+)\//.exec(pt.env.NIVRA_TEST_MARIADB_URL || '');
  assert.ok(url, 'NIVRA_TEST_MARIADB_URL is not a jdbc URL: ' + pt.env.NIVRA_TEST_MARIADB_URL);
  return { host: url[1], port: url[2], user: pt.env.NIVRA_TEST_MARIADB_USER, password: pt.env.NIVRA_TEST_MARIADB_PASSWORD };
}

function quoted(text) {
  return '"' + text.replace(/\\/g, '\\\\').replace(/"/g, '\\"') + '"';
}

// A database of our own holding the sample blog; the client's password stays in a
// 0600 option file, never on a command line.
function createDatabase() {
  const s = server();
  // The test server grants its user the databases named nivra_bk_... (scripts/test-services.sh).
  const name = 'nivra_bk_' + crypto.randomBytes(8).toString('hex');
  const options = path.join(scratch, 'client.cnf');
  fs.writeFileSync(options, '[client]\nhost=' + s.host + '\nport=' + s.port + '\nprotocol=tcp\ndefault-character-set=utf8mb4\nuser=' +
    quoted(s.user) + '\npassword=' + quoted(s.password) + '\n', { mode: 0o600 });
  const client = (args, input) => execFileSync('mariadb', ['--defaults-extra-file=' + options, ...args],
    { input, stdio: ['pipe', 'pipe', 'inherit'] });
  client(['-e', 'CREATE DATABASE `' + name + '` CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci']);
  client([name], fs.readFileSync(pt.env.NIVRA_PAGETEST_DATA));
  const props = path.join(scratch, 'db.properties');
  const escape = (v) => v.replace(/\\/g, '\\\\').replace(/:/g, '\\:').replace(/=/g, '\\=');
  fs.writeFileSync(props, 'jdbcUrl=' + escape('jdbc:mysql://' + s.host + ':' + s.port + '/' + name) +
    '\nuser=' + escape(s.user) + '\npassword=' + escape(s.password) + '\n', { mode: 0o600 });
  return {
    name,
    props,
    sql: (statement) => client([name, '-e', statement]),
    drop: () => client(['-e', 'DROP DATABASE IF EXISTS `' + name + '`'])
  };
}

// ---- helpers -------------------------------------------------------------------------

async function hostView(view) {
  const response = await fetch(base + '/_host/vaultkeep/' + view);
  return response.json();
}

async function openAdmin(viewport, headers) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  if (headers) {
    // Every request of the page carries them, as the host's console sends them.
    await page.route((url) => url.pathname.startsWith('/vaultkeep/'),
      (route) => route.continue({ headers: { ...route.request().headers(), ...headers } }));
  }
  await page.goto(base + '/vaultkeep/');
  await page.waitForSelector('.vk-title');
  return page;
}

// Holds requests matching `pattern` until the returned function is called, then lets
// `answer` deal with them (route.continue() by default).
async function hold(page, pattern, answer) {
  let open;
  const gate = new Promise((resolve) => { open = resolve; });
  await page.route(pattern, async (route) => {
    await gate;
    if (answer) await answer(route); else await route.continue();
  });
  return open;
}

// The button of `selector` is disabled and says that it works.
async function expectBusy(page, selector, text) {
  const button = page.locator(selector);
  await button.waitFor();
  assert.equal(await button.isDisabled(), true);
  assert.equal(await button.getAttribute('aria-busy'), 'true');
  assert.equal(await button.textContent(), text);
}

// ... and once the work is over, usable again with its own text.
async function expectIdle(page, selector, text) {
  await page.waitForFunction((s) => {
    const b = document.querySelector(s);
    return b && !b.disabled && b.getAttribute('aria-busy') === 'false';
  }, selector);
  assert.equal(await page.locator(selector).textContent(), text);
}

function message(page, kind, text) {
  return page.locator('.vk-message-' + kind + ' .vk-message-text', { hasText: text });
}

function formOf(request) {
  return [...new URLSearchParams(request.postData() || '')];
}

async function openSettings(page) {
  await page.locator('.vk-open-settings').click();
  await page.locator('.vk-settings').waitFor();
  // The channels come from the host when the dialog opens.
  await page.locator('.vk-channels-success').waitFor();
}

function writeBackup(name, content, mtimeSeconds) {
  const file = path.join(backupFolder, name);
  fs.writeFileSync(file, content);
  fs.utimesSync(file, mtimeSeconds, mtimeSeconds);
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'vaultkeep-pagetest-'));
  database = createDatabase();
  devhost = await pt.startDevhost({ cwd: scratch, args: ['--db-properties', database.props] });
  base = devhost.base;
  context = await pt.launchBrowser(scratch);
  backupFolder = path.join(scratch, 'backups');
  fs.mkdirSync(backupFolder);
});

after(async () => {
  if (context) await context.close();
  if (devhost) await devhost.stop();
  if (database) database.drop();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

// ---- the backup tab ------------------------------------------------------------------------

test('the page shows the schedule, the encryption state and the empty lists', async () => {
  // The host's start page links the admin page, and the scheduler page it links to.
  const start = await (await fetch(base + '/')).text();
  assert.match(start, /href="\/vaultkeep\/">admin page</);
  assert.match(start, /href="\/runtime-scheduler"/);
  const page = await openAdmin();
  assert.equal(await page.title(), '数据库备份 - V4.0.131');
  assert.equal(await page.locator('.vk-title').textContent(), '数据库备份');
  assert.equal(await page.locator('.vk-cron').textContent(), '0 2 * * *');
  assert.equal(await page.locator('.vk-cron-text').textContent(), '每天 02:00');
  assert.equal(await page.locator('.vk-schedule-state').textContent(), '已启用');
  assert.match(await page.locator('.vk-stat-schedule .vk-stat-note').textContent(), /时区 Asia\/Shanghai/);
  assert.equal(await page.locator('.vk-stat-encryption .vk-badge').textContent(), '未加密');
  assert.equal(await page.locator('.vk-stat-keep .vk-stat-value').textContent(), '0 / 20');
  assert.equal(await page.locator('.vk-stat-folder .vk-stat-value').textContent(), '默认目录');
  assert.equal(await page.locator('.vk-files .vk-empty').textContent(), '暂无备份文件');
  assert.equal(await page.locator('.vk-history .vk-empty').textContent(), '暂无备份记录');
  assert.equal(await page.locator('.vk-schedule-error').count(), 0);
  assert.deepEqual(await page.locator('.vk-tab').allTextContents(), ['数据库备份', '全站导出', '导入预检']);
  await pt.shoot(page, 'admin-initial.png');
  await page.close();
});

test('backup now shows that it works, then the new backup and its history entry', async () => {
  const page = await openAdmin();
  const release = await hold(page, '**/vaultkeep/backupNow');
  await page.locator('.vk-backup-now').click();
  await expectBusy(page, '.vk-backup-now', '备份中…');
  await pt.shoot(page, 'admin-backup-running.png');
  const reloaded = page.waitForResponse((r) => r.url().endsWith('/vaultkeep/json'));
  release();
  await message(page, 'success', '备份完成：').waitFor();
  await reloaded;
  await page.locator('.vk-file-row').first().waitFor();
  const name = await page.locator('.vk-file-link').textContent();
  assert.match(name, new RegExp('^' + database.name + '_\\d{14}_[0-9a-f]{32}\\.sql$'));
  assert.match(await message(page, 'success', '备份完成：').textContent(), new RegExp(name));
  assert.equal(await page.locator('.vk-stat-keep .vk-stat-value').textContent(), '1 / 20');
  assert.deepEqual(await page.locator('.vk-history-row td').allTextContents().then((t) => t.slice(1)),
    ['成功', '1', 'Manual backup completed successfully']);
  await expectIdle(page, '.vk-backup-now', '立即备份');
  await page.unroute('**/vaultkeep/backupNow');

  // Unchanged: no new file; the page says which backup holds the data.
  await page.locator('.vk-backup-now').click();
  await message(page, 'success', '数据库没有变化，沿用已有备份：' + name).waitFor();
  await page.waitForFunction(() => document.querySelectorAll('.vk-history-row').length === 2);
  assert.equal(await page.locator('.vk-file-row').count(), 1);
  await page.close();
});

test('a failing backup shows its message and the button is usable again', async () => {
  const page = await openAdmin();
  await page.route('**/vaultkeep/backupNow', (route) => route.fulfill({
    status: 200,
    contentType: 'application/json; charset=utf-8',
    body: JSON.stringify({ success: false, message: '手动备份失败: Manual backup failed: mysqldump exited with status 2' })
  }));
  await page.locator('.vk-backup-now').click();
  await message(page, 'error', '手动备份失败: Manual backup failed: mysqldump exited with status 2').waitFor();
  await expectIdle(page, '.vk-backup-now', '立即备份');
  await pt.shoot(page, 'admin-backup-failed.png');
  await page.close();
});

test('a schedule the host cannot tell shows the default plan and why', async () => {
  const page = await openAdmin();
  await page.route('**/vaultkeep/json', async (route) => {
    const response = await route.fetch();
    const envelope = await response.json();
    envelope.data.schedule = { success: false, capabilityKey: 'vaultKeep.backup', cron: '0 2 * * *',
      timezone: 'Etc/UTC', enabled: false, errorMessage: '调度信息查询超时' };
    envelope.data.schedulerTimezone = 'Etc/UTC';
    await route.fulfill({ response, body: JSON.stringify(envelope) });
  });
  await page.locator('.vk-reload').click();
  await page.locator('.vk-schedule-error').waitFor();
  assert.equal(await page.locator('.vk-schedule-error').textContent(), '调度信息不可用：调度信息查询超时，显示的是默认计划。');
  assert.equal(await page.locator('.vk-schedule-state').textContent(), '未生效');
  assert.equal(await page.locator('.vk-cron').textContent(), '0 2 * * *');
  await pt.shoot(page, 'admin-schedule-unknown.png');
  await page.close();
});

test('the SQL export downloads the plain dump and stores nothing', async () => {
  const page = await openAdmin();
  const stored = await page.locator('.vk-file-link').textContent();
  const release = await hold(page, '**/vaultkeep/exportSqlFile');
  const downloaded = page.waitForEvent('download');
  await page.locator('.vk-export-sql').click();
  await expectBusy(page, '.vk-export-sql', '导出中…');
  release();
  const download = await downloaded;
  // The database is unchanged since the backup in the default folder: that backup.
  assert.equal(download.suggestedFilename(), stored);
  const dump = fs.readFileSync(await download.path(), 'utf8');
  assert.match(dump, /CREATE TABLE `log`/);
  await message(page, 'success', 'SQL 文件已导出：' + stored).waitFor();
  await expectIdle(page, '.vk-export-sql', '导出 SQL');
  await page.unroute('**/vaultkeep/exportSqlFile');
  // The same bytes as the stored backup's link, and still one backup.
  const [linked] = await Promise.all([page.waitForEvent('download'), page.locator('.vk-file-link').click()]);
  assert.equal(fs.readFileSync(await linked.path(), 'utf8'), dump);
  await page.locator('.vk-reload').click();
  await message(page, 'success', '数据已刷新').waitFor();
  assert.equal(await page.locator('.vk-file-row').count(), 1);

  // The program's error page when the export fails.
  await page.route('**/vaultkeep/exportSqlFile', (route) => route.fulfill({
    status: 500,
    contentType: 'text/html; charset=utf-8',
    body: '<html><body><h1>SQL 导出失败</h1><p>db.properties path is empty</p></body></html>'
  }));
  await page.locator('.vk-export-sql').click();
  await message(page, 'error', 'SQL 导出失败: db.properties path is empty').waitFor();
  await expectIdle(page, '.vk-export-sql', '导出 SQL');
  await page.close();
});

test('settings: the folder, the password only when typed, its removal, and the channels', async () => {
  const now = Math.floor(Date.now() / 1000);
  for (let i = 0; i < 12; i++) {
    const day = String(i + 1).padStart(2, '0');
    writeBackup(database.name + '_202401' + day + '020000_' + String(i).padStart(32, '0') + '.sql',
      '-- backup ' + i + '\n', now - 86400 * (20 - i));
  }
  const page = await openAdmin();
  await openSettings(page);
  assert.equal(await page.locator('.vk-password').inputValue(), '');
  assert.equal(await page.locator('.vk-password').getAttribute('placeholder'), '未设置；留空则备份不加密');
  assert.equal(await page.locator('.vk-remove-password').count(), 0);
  const success = page.locator('.vk-channels-success input');
  assert.deepEqual(await success.evaluateAll((inputs) => inputs.map((i) => i.value + '=' + i.checked)),
    ['email=true', 'sms=false', 'webhook=false']);
  assert.deepEqual(await page.locator('.vk-channels-success .vk-check > span').allTextContents(),
    ['email（Email）READY', 'sms（SMS）READY', 'webhook（Webhook）READY']);
  await page.locator('.vk-folder').fill(backupFolder);
  await page.locator('.vk-channels-success input[value="sms"]').check();
  await pt.shoot(page, 'admin-settings.png');

  const update = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/vaultkeep/update'));
  const channels = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/vaultkeep/saveNotificationChannels'));
  const reloaded = page.waitForResponse((r) => r.url().endsWith('/vaultkeep/json'));
  await page.locator('.vk-settings-save').click();
  assert.deepEqual(formOf(await update), [['backupFilePath', backupFolder]]);
  assert.deepEqual(formOf(await channels), [['successChannels', 'email,sms'], ['failedChannels', 'email']]);
  await message(page, 'success', '设置已保存').waitFor();
  assert.equal(await page.locator('.vk-settings').count(), 0);
  await reloaded;
  await page.waitForFunction(() => document.querySelectorAll('.vk-file-row').length === 10);
  assert.equal(await page.locator('.vk-stat-folder .vk-stat-value').textContent(), backupFolder);
  let settings = await hostView('settings');
  assert.equal(settings.backupFilePath, backupFolder);
  assert.equal(settings.notificationSuccessChannels, 'email,sms');
  assert.equal(settings.notificationFailedChannels, 'email');
  assert.equal('backupPassword' in settings, false);

  // A typed password goes along; the page then shows encryption on.
  await openSettings(page);
  assert.equal(await page.locator('.vk-folder').inputValue(), backupFolder);
  assert.deepEqual(await success.evaluateAll((inputs) => inputs.map((i) => i.value + '=' + i.checked)),
    ['email=true', 'sms=true', 'webhook=false']);
  await page.locator('.vk-password').fill('pt-secret');
  let posted = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/vaultkeep/update'));
  await page.locator('.vk-settings-save').click();
  assert.deepEqual(formOf(await posted), [['backupFilePath', backupFolder], ['backupPassword', 'pt-secret']]);
  await page.locator('.vk-stat-encryption .vk-badge', { hasText: '已加密' }).waitFor();
  settings = await hostView('settings');
  assert.equal(settings.backupPassword, '******');
  assert.equal((await page.content()).includes('pt-secret'), false);

  // Removal sends it empty.
  await openSettings(page);
  assert.equal(await page.locator('.vk-password').inputValue(), '');
  assert.equal(await page.locator('.vk-password').getAttribute('placeholder'), '已设置；留空保持不变，输入则替换');
  await page.locator('.vk-remove-password').check();
  assert.equal(await page.locator('.vk-password').isDisabled(), true);
  posted = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/vaultkeep/update'));
  await page.locator('.vk-settings-save').click();
  assert.deepEqual(formOf(await posted), [['backupFilePath', backupFolder], ['backupPassword', '']]);
  await page.locator('.vk-stat-encryption .vk-badge', { hasText: '未加密' }).waitFor();

  // No channel chosen: the program refuses and the dialog says so.
  await openSettings(page);
  for (const input of await success.all()) await input.uncheck();
  for (const input of await page.locator('.vk-channels-failed input').all()) await input.uncheck();
  await page.locator('.vk-settings-save').click();
  await page.locator('.vk-settings-error', { hasText: '请选择 plugin-core 中可用的通知渠道' }).waitFor();
  assert.equal(await page.locator('.vk-settings-save').isDisabled(), false);
  await pt.shoot(page, 'admin-settings-refused.png');
  await page.locator('.vk-settings-cancel').click();
  assert.equal(await page.locator('.vk-settings').count(), 0);

  // The scheduler link leads to the host's scheduler page.
  await openSettings(page);
  assert.equal(await page.locator('.vk-scheduler-link').getAttribute('href'), '../runtime-scheduler');
  await page.locator('.vk-scheduler-link').click();
  await page.waitForURL(base + '/runtime-scheduler');
  const scheduler = await page.textContent('body');
  assert.match(scheduler, /vaultKeep\.backup/);
  assert.match(scheduler, /0 2 \* \* \*/);
  await page.close();
});

test('the files and the history page ten rows at a time; names stay text', async () => {
  const tricky = '<img src=x onerror=window.__injected=1> 备份 #1&.sql';
  writeBackup(tricky, 'tricky bytes\n', Math.floor(Date.now() / 1000));
  // More runs for a second history page.
  const page = await openAdmin();
  for (let i = 0; i < 10; i++) {
    const answer = await page.evaluate(() => fetch('backupNow', { method: 'POST' }).then((r) => r.json()));
    assert.equal(answer.success, true, JSON.stringify(answer));
  }
  await page.reload();
  await page.waitForSelector('.vk-file-row');
  const rows = page.locator('.vk-file-row');
  assert.equal(await rows.count(), 10);
  const total = 12 + 2;  // the fakes, the tricky one and one real backup
  assert.equal(await page.locator('.vk-pager-files .vk-pager-text').textContent(), '第 1 / 2 页，共 ' + total + ' 条');
  assert.equal(await page.locator('.vk-pager-files .vk-prev').isDisabled(), true);
  assert.deepEqual(await rows.locator('td.vk-num').allTextContents(), ['1', '2', '3', '4', '5', '6', '7', '8', '9', '10']);
  // The newest first: the tricky name was written last, then the real backup ran.
  const names = await page.locator('.vk-file-link').allTextContents();
  assert.ok(names.slice(0, 2).includes(tricky), names.join('\n'));
  assert.equal(await page.locator('.vk-files img').count(), 0);
  assert.equal(await page.evaluate(() => window.__injected), undefined);
  const trickyLink = page.locator('.vk-file-link', { hasText: '备份 #1&.sql' });
  assert.equal(await trickyLink.getAttribute('href'), 'downfile?file=' + encodeURIComponent(tricky));
  const [download] = await Promise.all([page.waitForEvent('download'), trickyLink.click()]);
  assert.equal(fs.readFileSync(await download.path(), 'utf8'), 'tricky bytes\n');

  await page.locator('.vk-pager-files .vk-next').click();
  assert.equal(await rows.count(), 4);
  assert.deepEqual(await rows.locator('td.vk-num').allTextContents(), ['11', '12', '13', '14']);
  assert.equal(await page.locator('.vk-pager-files .vk-next').isDisabled(), true);
  await page.locator('.vk-pager-files .vk-prev').click();
  assert.equal(await rows.count(), 10);

  const history = page.locator('.vk-history-row');
  assert.equal(await history.count(), 10);
  assert.equal(await page.locator('.vk-pager-history .vk-pager-text').textContent(), '第 1 / 2 页，共 12 条');
  await page.locator('.vk-pager-history .vk-next').click();
  assert.equal(await history.count(), 2);
  await pt.shoot(page, 'admin-paged.png');
  await page.close();
});

// ---- the site export tab -------------------------------------------------------------------

test('the site export tab previews and downloads the sample blog with the chosen options', async () => {
  const page = await openAdmin();
  await page.locator('.vk-tab[data-tab="export"]').click();
  await page.locator('.vk-site-export').waitFor();
  // The page data's own preview: the sample blog with its media, default options.
  await page.locator('.vk-site-summary').waitFor();
  assert.equal(await page.locator('.vk-site-error').count(), 0);
  assert.equal(await page.locator('[data-count="articles"] .vk-stat-value').textContent(), '5');
  assert.equal(await page.locator('[data-count="mediaFiles"] .vk-stat-value').textContent(), '3');
  assert.ok((await page.locator('.vk-package-paths li').allTextContents()).includes('content/comments.jsonl'));
  const options = page.locator('input.vk-option');
  assert.deepEqual(await options.evaluateAll((inputs) => inputs.map((i) => i.name + '=' + i.checked + (i.disabled ? '!' : ''))),
    ['includeDrafts=true', 'includePrivateArticles=true', 'includeComments=true', 'includeMediaFiles=true',
      'includeThemeFiles=true', 'includePluginConfigs=true', 'includePluginRuntimeState=false!',
      'includeAiMessages=false']);
  await page.locator('input[name="includeComments"]').uncheck();
  await page.locator('input[name="includeAiMessages"]').check();
  const expected = [['includeDrafts', 'true'], ['includePrivateArticles', 'true'], ['includeComments', 'false'],
    ['includeMediaFiles', 'true'], ['includeThemeFiles', 'true'], ['includePluginConfigs', 'true'],
    ['includePluginRuntimeState', 'false'], ['includeAiMessages', 'true']];

  let asked = null;
  const release = await hold(page, '**/vaultkeep/siteExportPreview?**', (route) => {
    asked = new URL(route.request().url());
    return route.continue();
  });
  await page.locator('.vk-site-preview').click();
  await expectBusy(page, '.vk-site-preview', '预览中…');
  release();
  await expectIdle(page, '.vk-site-preview', '更新预览');
  assert.deepEqual([...asked.searchParams], expected);
  assert.equal(asked.pathname, '/vaultkeep/siteExportPreview');
  assert.match(await page.locator('.vk-site-summary').textContent(), /nivra-export-[0-9a-f-]+\.zip/);
  const paths = await page.locator('.vk-package-paths li').allTextContents();
  assert.ok(!paths.includes('content/comments.jsonl'), paths.join(', '));
  assert.ok(paths.includes('ai/article-ai-messages.jsonl'), paths.join(', '));
  assert.ok((await page.locator('.vk-notes li').allTextContents()).includes('已选择导出 AI 消息内容'));
  await pt.shoot(page, 'admin-export.png');
  await page.unroute('**/vaultkeep/siteExportPreview?**');

  // The download asks the same query and hands the program's package to the browser.
  let downloadAsked = null;
  const releaseDownload = await hold(page, '**/vaultkeep/siteExportDownload?**', (route) => {
    downloadAsked = new URL(route.request().url());
    return route.continue();
  });
  const downloaded = page.waitForEvent('download');
  await page.locator('.vk-site-download').click();
  await expectBusy(page, '.vk-site-download', '打包中…');
  releaseDownload();
  const download = await downloaded;
  const name = download.suggestedFilename();
  assert.match(name, /^nivra-export-[0-9a-f-]+\.zip$/);
  assert.deepEqual([...downloadAsked.searchParams], expected);
  const saved = path.join(scratch, name);
  await download.saveAs(saved);
  const entries = execFileSync('unzip', ['-Z1', saved]).toString().split('\n');
  assert.ok(entries.includes('nivra-export.json') && entries.includes('media/files/attached/image/hello.png'),
    entries.join(', '));
  assert.ok(!entries.includes('content/comments.jsonl'), entries.join(', '));
  execFileSync('unzip', ['-tq', saved]);
  await message(page, 'success', '导出包已下载：' + name).waitFor();
  await expectIdle(page, '.vk-site-download', '下载导出包');
  await page.unroute('**/vaultkeep/siteExportDownload?**');
  await page.close();
});

function samplePreview(options) {
  return {
    schemaVersion: 1,
    exportId: '6f1c0c52-0d3a-4d55-9d0e-7f3b1f5c2a10',
    generatedAt: 1767225600000,
    packageName: 'nivra-export-6f1c0c52-0d3a-4d55-9d0e-7f3b1f5c2a10.zip',
    options,
    counts: { articles: 5, publishedArticles: 4, draftArticles: 1, privateArticles: 0, articleVersions: 2,
      comments: 3, types: 2, tags: 4, navs: 3, links: 2, websiteKeys: 30, mediaFiles: 2, mediaBytes: 1536,
      aiMessageArticles: 0, aiMessageBytes: 0 },
    packagePaths: ['nivra-export.json', 'content/articles.jsonl', 'content/types.json', 'media/files/...',
      'checksums/sha256.txt'],
    redactions: [{ scope: 'website', key: '<b>smtpPassword</b>', reason: 'sensitiveName' }],
    notes: ['previewOnly', 'sqlBackupIsNotSiteExport', 'aiMessagesIncludedExplicitly', 'somethingNew']
  };
}

test('the export preview shows odd values as text, and failures say why', async () => {
  const page = await openAdmin();
  await page.locator('.vk-tab[data-tab="export"]').click();
  await page.locator('.vk-site-export').waitFor();
  await page.route('**/vaultkeep/siteExportPreview?**', (route) => {
    const asked = new URL(route.request().url());
    const chosen = Object.fromEntries([...asked.searchParams].map(([k, v]) => [k, v === 'true']));
    return route.fulfill({ status: 200, contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ success: true, data: samplePreview(chosen) }) });
  });
  await page.locator('input[name="includeAiMessages"]').check();
  await page.locator('.vk-site-preview').click();
  await page.locator('.vk-site-summary', { hasText: 'nivra-export-6f1c0c52' }).waitFor();
  assert.equal(await page.locator('[data-count="articles"] .vk-stat-value').textContent(), '5');
  assert.equal(await page.locator('[data-count="mediaBytes"] .vk-stat-value').textContent(), '1.50K');
  assert.deepEqual(await page.locator('.vk-package-paths li').allTextContents(),
    ['nivra-export.json', 'content/articles.jsonl', 'content/types.json', 'media/files/...', 'checksums/sha256.txt']);
  assert.equal(await page.locator('.vk-redactions td.vk-code').textContent(), '<b>smtpPassword</b>');
  assert.equal(await page.locator('.vk-redactions b').count(), 0);
  assert.deepEqual(await page.locator('.vk-notes li').allTextContents(),
    ['这是预览，下载时会重新生成导出包', 'SQL 备份不等同于全站导出', '已选择导出 AI 消息内容', 'somethingNew']);
  await page.unroute('**/vaultkeep/siteExportPreview?**');

  // A preview that fails says why in place of the preview.
  await page.route('**/vaultkeep/siteExportPreview?**', (route) => route.fulfill({
    status: 200, contentType: 'application/json',
    body: JSON.stringify({ success: false, message: '全站导出预览失败: 数据库不可用' }) }));
  await page.locator('.vk-site-preview').click();
  await page.locator('.vk-site-error', { hasText: '全站导出预览失败: 数据库不可用' }).waitFor();
  await message(page, 'error', '全站导出预览失败: 数据库不可用').waitFor();

  await page.route('**/vaultkeep/siteExportDownload?**', (route) => route.fulfill({
    status: 200, contentType: 'application/json; charset=utf-8',
    body: JSON.stringify({ success: false, message: '全站导出失败: No space left on device' }) }));
  await page.locator('.vk-site-download').click();
  await message(page, 'error', '全站导出失败: No space left on device').waitFor();
  await page.close();
});

// ---- the import precheck tab -------------------------------------------------------------

test('the import precheck uploads the package to the host, then shows the report of it', async () => {
  const page = await openAdmin();
  await page.locator('.vk-tab[data-tab="import"]').click();
  await page.locator('.vk-precheck').click();
  await message(page, 'error', '请先选择全站导出 zip 文件').waitFor();

  // A package of the sample blog, as the export tab downloads it.
  const response = await fetch(base + '/vaultkeep/siteExportDownload');
  assert.equal(response.status, 200);
  const zip = Buffer.from(await response.arrayBuffer());
  await page.locator('.vk-package-file').setInputFiles({ name: 'site.zip', mimeType: 'application/zip', buffer: zip });
  let source = null;
  const release = await hold(page, '**/vaultkeep/siteImportPreview', (route) => {
    assert.equal(route.request().method(), 'POST');
    assert.equal(route.request().headers()['content-type'], 'application/x-www-form-urlencoded');
    source = formOf(route.request());
    return route.continue();
  });
  const uploaded = page.waitForResponse((r) => r.url() === base + '/upload?ext=zip');
  await page.locator('.vk-precheck').click();
  assert.equal((await uploaded).status(), 200);
  await expectBusy(page, '.vk-precheck', '预检中…');
  release();
  await page.locator('.vk-precheck-verdict').waitFor();
  // What the page sent is where the host keeps the upload, fetchable as sent.
  assert.equal(source.length, 1);
  assert.equal(source[0][0], 'source');
  assert.match(source[0][1], /^\/upload\/files\/[0-9a-f]+-site\.zip$/);
  assert.deepEqual(Buffer.from(await (await fetch(base + source[0][1])).arrayBuffer()), zip);
  assert.equal(await page.locator('.vk-precheck-verdict').textContent(), '导出包检查通过，可以导入');
  const rows = await page.locator('.vk-check-row').evaluateAll((all) => all.map((r) => [r.dataset.status,
    r.querySelector('.vk-badge').textContent]));
  const badges = { ok: '通过', warning: '警告', error: '错误', skipped: '跳过' };
  assert.ok(rows.length > 0);
  for (const [status, badge] of rows) assert.equal(badge, badges[status], status);
  // The sample blog's own articles: every alias is already taken.
  assert.match(await page.locator('.vk-precheck-summary').textContent(), /文章行数5.*别名冲突5/);
  await expectIdle(page, '.vk-precheck', '上传并预检');
  await pt.shoot(page, 'admin-precheck.png');
  await page.unroute('**/vaultkeep/siteImportPreview');

  // A file that is no package: the program's message.
  await page.locator('.vk-package-file').setInputFiles({ name: 'broken.zip', mimeType: 'application/zip', buffer: Buffer.from('no') });
  await page.locator('.vk-precheck').click();
  await page.locator('.vk-precheck-error', { hasText: '导入前预检失败' }).waitFor();
  await page.locator('.vk-precheck-verdict').waitFor({ state: 'detached' });

  // An upload the host refuses stops before the precheck.
  let prechecks = 0;
  page.on('request', (r) => { if (r.url().endsWith('/siteImportPreview')) prechecks++; });
  await page.route('**/upload?ext=zip', (route) => route.fulfill({ status: 413, contentType: 'application/json', body: '{"message":"too large"}' }));
  await page.locator('.vk-package-file').setInputFiles({ name: 'big.zip', mimeType: 'application/zip', buffer: zip });
  await page.locator('.vk-precheck').click();
  await page.locator('.vk-precheck-error', { hasText: '上传失败：too large' }).waitFor();
  assert.equal(prechecks, 0);
  await page.close();
});

// ---- the host's look, and narrow screens -----------------------------------------------------

test('dark mode and the admin colour follow the host', async () => {
  const page = await openAdmin(null, { 'Dark-Mode': 'true', 'Admin-Color-Primary': '#52c41a' });
  await page.waitForSelector('.vk-page.vk-dark');
  assert.equal(await page.evaluate(() => document.body.className), 'dark');
  assert.equal(await page.locator('.vk-page').evaluate((p) => getComputedStyle(p).backgroundColor), 'rgb(20, 20, 20)');
  assert.equal(await page.locator('.vk-backup-now').evaluate((b) => getComputedStyle(b).backgroundColor), 'rgb(82, 196, 26)');
  assert.equal(await page.locator('.vk-card').first().evaluate((c) => getComputedStyle(c).backgroundColor), 'rgb(31, 31, 31)');
  await pt.shoot(page, 'admin-dark.png');
  // A reload keeps the look.
  await page.locator('.vk-reload').click();
  await message(page, 'success', '数据已刷新').waitFor();
  assert.equal(await page.locator('.vk-page.vk-dark').count(), 1);
  await openSettings(page);
  await pt.shoot(page, 'admin-dark-settings.png');
  await page.close();
});

async function expectNoSidewaysScroll(page, what) {
  const widths = await page.evaluate(() => [document.documentElement.scrollWidth, window.innerWidth]);
  assert.ok(widths[0] <= widths[1], what + ': the page is ' + widths[0] + ' px wide in a ' + widths[1] + ' px window');
}

for (const [look, headers] of [['light', null], ['dark', { 'Dark-Mode': 'true' }]]) {
  test('at 375 px wide every tab fits (' + look + ')', async () => {
    const page = await openAdmin({ width: 375, height: 812 }, headers);
    await expectNoSidewaysScroll(page, 'backup tab');
    // The file table keeps its name and size columns inside the screen.
    const table = await page.locator('.vk-files .vk-table-wrap').evaluate((w) => [w.scrollWidth, w.clientWidth]);
    assert.ok(table[0] <= table[1], 'the file table scrolls sideways: ' + table);
    assert.equal(await page.locator('.vk-files th.vk-hide-narrow').isVisible(), false);
    const button = await page.locator('.vk-backup-now').boundingBox();
    assert.ok(button.x >= 0 && button.x + button.width <= 375, JSON.stringify(button));
    await pt.shoot(page, 'admin-narrow-' + look + '.png');
    await pt.shoot(page, 'admin-narrow-' + look + '-screen.png', { fullPage: false });
    for (const tab of ['export', 'import']) {
      await page.locator('.vk-tab[data-tab="' + tab + '"]').click();
      await expectNoSidewaysScroll(page, tab + ' tab');
      await pt.shoot(page, 'admin-narrow-' + look + '-' + tab + '.png');
    }
    await page.locator('.vk-tab[data-tab="backup"]').click();
    await openSettings(page);
    await expectNoSidewaysScroll(page, 'settings dialog');
    const dialog = await page.locator('.vk-settings').boundingBox();
    assert.ok(dialog.x >= 0 && dialog.x + dialog.width <= 375, JSON.stringify(dialog));
    await pt.shoot(page, 'admin-narrow-' + look + '-settings.png');
    await page.close();
  });
}
