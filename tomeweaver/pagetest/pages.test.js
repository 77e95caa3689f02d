// tomeweaver's admin page and reading pages in headless Chromium, against the real
// program behind nivra-devhost with tomeweaver's sample blog. Started by
// testhost/pagetest/run.js, which finds Chromium and installs playwright-core.
'use strict';

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const pt = require(process.env.NIVRA_PAGETEST_HELPERS);

const STYLE_GLOBAL =
  '<style>.arranger-widget{outline:3px solid rgb(82, 196, 26)}</style>' +
  '<div class="series-banner">系列阅读</div>';

let devhost = null;
let base = '';
let context = null;
let scratch = '';

async function hostView(view) {
  const response = await fetch(base + '/_host/tomeweaver/' + view);
  return response.json();
}

async function openAdmin(viewport) {
  const page = await context.newPage();
  if (viewport) await page.setViewportSize(viewport);
  await page.goto(base + '/tomeweaver/');
  await page.waitForSelector('.tw-title');
  return page;
}

function shoot(page, name) {
  return pt.shoot(page, name);
}

async function groupOf(page, alias) {
  return page.locator('.tw-group[data-alias="' + alias + '"]');
}

before(async () => {
  scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tomeweaver-pagetest-'));
  devhost = await pt.startDevhost({ cwd: scratch, args: ['--fixtures', pt.env.NIVRA_PAGETEST_FIXTURES] });
  base = devhost.base;
  context = await pt.launchBrowser(scratch);
});

after(async () => {
  if (context) await context.close();
  if (devhost) await devhost.stop();
  if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
});

test('the admin page shows the sample blog as its data arrived', async () => {
  const page = await openAdmin();
  assert.equal(await page.title(), 'tomeweaver - V4.0.118');
  assert.equal(await page.locator('.tw-title').textContent(), 'tomeweaver');
  assert.equal(await page.locator('.tw-alert-title').textContent(), '文章聚合说明');
  assert.deepEqual(await page.locator('.tw-group-name').allTextContents(),
    ['目录：旅行笔记', '目录：使用指南', '目录：草稿箱']);
  assert.deepEqual(await page.locator('.tw-count').allTextContents(), ['4 篇', '3 篇', '0 篇']);
  const travel = await groupOf(page, 'travel');
  // The blog's list reversed: the newest article first.
  assert.deepEqual(await travel.locator('.tw-tile-title').allTextContents(),
    ['回程与总结', '第二站：山间古镇', '第一站：海边小城', '出发前的准备']);
  const drafts = await groupOf(page, 'drafts');
  assert.equal(await drafts.locator('.tw-empty').textContent(), '该分类下当前无任何文章');
  assert.equal(await drafts.locator('.tw-group-toggle').count(), 0);
  assert.equal(await drafts.locator('.tw-link').getAttribute('href'), base + '/sort/drafts');
  // A title holding markup is shown as text.
  const guide = await groupOf(page, 'guide');
  const writing = guide.locator('.tw-tile-title').nth(1);
  assert.equal(await writing.textContent(), '<b>写作</b>与排版');
  assert.equal(await writing.getAttribute('title'), '<b>写作</b>与排版');
  assert.equal(await guide.locator('b').count(), 0);
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 0 个目录，已选择 0 篇文章');
  assert.equal(await page.locator('.tw-main-color').inputValue(), '#007BFF');
  assert.equal(await page.locator('.tw-preset').count(), 8);
  assert.equal(await page.locator('.tw-preset.tw-active').getAttribute('title'), '亮蓝');
  assert.equal(await page.locator('.tw-style-global').getAttribute('rows'), '12');
  await shoot(page, 'admin-initial.png');
  await page.close();
});

test('choosing categories, articles, a colour and markup, then saving', async () => {
  const page = await openAdmin();
  const travel = await groupOf(page, 'travel');
  const guide = await groupOf(page, 'guide');
  await travel.locator('.tw-group-checkbox').check();
  const toggle = travel.locator('.tw-group-toggle');
  assert.equal(await toggle.textContent(), '选择文章');
  await toggle.click();
  assert.equal(await toggle.textContent(), '取消文章');
  assert.equal(await travel.locator('.tw-tile.tw-selected').count(), 4);
  // A click on a tile removes its article again; the button offers the rest.
  await travel.locator('.tw-tile', { hasText: '出发前的准备' }).click();
  assert.equal(await toggle.textContent(), '选择文章');
  await guide.locator('.tw-tile', { hasText: '常见问题' }).locator('input').check();
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 1 个目录，已选择 4 篇文章');

  await page.locator('.tw-preset[title="绿色"]').click();
  assert.equal(await page.locator('.tw-main-color').inputValue(), '#52c41a');
  assert.equal(await page.locator('.tw-preset.tw-active').getAttribute('title'), '绿色');
  await page.locator('.tw-style-global').fill(STYLE_GLOBAL);

  const posted = page.waitForRequest((r) => r.method() === 'POST' && r.url().endsWith('/tomeweaver/update'));
  const refreshed = page.waitForResponse((r) => r.request().method() === 'GET' && r.url().endsWith('/tomeweaver/json'));
  await page.locator('.tw-save').click();
  const request = await posted;
  assert.equal(request.headers()['content-type'], 'application/x-www-form-urlencoded');
  assert.deepEqual([...new URLSearchParams(request.postData())],
    [['styleGlobal', STYLE_GLOBAL], ['mainColor', '#52c41a'], ['type', '3'],
      ['item', '14'], ['item', '13'], ['item', '12'], ['item', '23']]);
  await page.locator('.tw-message-success', { hasText: '排版设置保存成功' }).waitFor();
  await shoot(page, 'admin-saved.png');

  const settings = await hostView('settings');
  assert.equal(settings.mainColor, '#52c41a');
  assert.equal(settings.styleGlobal, STYLE_GLOBAL);
  assert.equal(settings.type, '3');
  assert.deepEqual(settings.item, ['14', '13', '12', '23']);

  // 500 ms later the page refreshes its data silently and keeps the choices.
  await refreshed;
  await page.waitForFunction(() => document.querySelector('.tw-refresh').getAttribute('aria-busy') === 'false');
  assert.equal(await page.locator('.tw-message-text', { hasText: '数据刷新成功' }).count(), 0);
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 1 个目录，已选择 4 篇文章');
  assert.equal(await page.locator('.tw-main-color').inputValue(), '#52c41a');

  // A new visit starts from the stored settings.
  const again = await openAdmin();
  assert.equal(await again.locator('.tw-counter').textContent(), '已接管 1 个目录，已选择 4 篇文章');
  assert.equal(await again.locator('.tw-main-color').inputValue(), '#52c41a');
  assert.equal(await again.locator('.tw-style-global').inputValue(), STYLE_GLOBAL);
  assert.equal(await (await groupOf(again, 'travel')).locator('.tw-group-checkbox').isChecked(), true);
  await again.close();
  await page.close();
});

test('a reading page shows the outline with the current article, the colour and the markup', async () => {
  const page = await context.newPage();
  await page.goto(base + '/13.html');
  await page.waitForSelector('.arranger-widget');
  assert.equal(await page.locator('.arranger-title h2').textContent(), '第二站：山间古镇');
  // The category is taken over, so all its articles are in the outline.
  assert.deepEqual(await page.locator('.menu-list li').allTextContents(),
    ['1. 回程与总结', '2. 第二站：山间古镇', '3. 第一站：海边小城', '4. 出发前的准备']);
  assert.deepEqual(await page.locator('.menu-list li.active').allTextContents(), ['2. 第二站：山间古镇']);
  const mainColor = await page.evaluate(() =>
    getComputedStyle(document.documentElement).getPropertyValue('--main-color').trim());
  assert.equal(mainColor, '#52c41a');
  const activeLink = page.locator('.menu-list li.active a');
  assert.equal(await activeLink.evaluate((a) => getComputedStyle(a).color), 'rgb(82, 196, 26)');
  assert.equal(await page.locator('.menu-list li.active').evaluate((li) => getComputedStyle(li).borderLeftWidth), '4px');
  assert.equal(await page.locator('.arranger-widget').evaluate((w) => getComputedStyle(w).outlineStyle), 'solid');
  assert.equal(await page.locator('.series-banner').textContent(), '系列阅读');
  assert.equal(await page.locator('.toggle-button').isVisible(), false);
  await shoot(page, 'reading-page.png');

  // Following the outline opens the next article, now the marked one.
  await page.locator('.menu-list a', { hasText: '3. 第一站：海边小城' }).click();
  await page.waitForURL(base + '/12.html');
  assert.equal(await page.locator('.arranger-title h2').textContent(), '第一站：海边小城');
  assert.deepEqual(await page.locator('.menu-list li.active').allTextContents(), ['3. 第一站：海边小城']);

  // The category page shows its first article, first in the outline.
  await page.goto(base + '/sort/travel');
  assert.equal(await page.locator('.arranger-title h2').textContent(), '回程与总结');
  assert.deepEqual(await page.locator('.menu-list li.active').allTextContents(), ['1. 回程与总结']);

  // An article chosen on its own: its category's outline lists only chosen articles.
  await page.goto(base + '/22.html');
  assert.equal(await page.locator('.arranger-title h2').textContent(), '写作与排版');
  assert.equal(await page.locator('.arranger-title h2 b').textContent(), '写作');
  assert.deepEqual(await page.locator('.menu-list li').allTextContents(), ['1. 常见问题']);
  assert.equal(await page.locator('.menu-list li.active').count(), 0);
  await page.close();
});

test('on a narrow screen the outline opens from the menu button', async () => {
  const page = await context.newPage();
  await page.setViewportSize({ width: 420, height: 800 });
  await page.goto(base + '/14.html');
  await page.waitForSelector('.arranger-widget');
  assert.equal(await page.locator('.toggle-button').isVisible(), true);
  assert.equal(await page.locator('.menu-list').isVisible(), false);
  await page.locator('.toggle-button').click();
  assert.equal(await page.locator('.menu-list').isVisible(), true);
  assert.equal(await page.locator('.menu-list').evaluate((ul) => ul.classList.contains('show')), true);
  await shoot(page, 'reading-page-narrow.png');
  await page.close();
});

test('save failures are shown and an empty colour is refused before sending', async () => {
  const page = await openAdmin();
  let posts = 0;
  page.on('request', (r) => { if (r.method() === 'POST') posts++; });

  await page.locator('.tw-main-color').fill('');
  assert.equal(await page.locator('.tw-field-error').isVisible(), true);
  assert.equal(await page.locator('.tw-field-error').textContent(), '主题颜色不能为空');
  await page.locator('.tw-save').click();
  await page.locator('.tw-message-error', { hasText: '请检查输入内容是否有误' }).waitFor();
  assert.equal(posts, 0);
  await page.locator('.tw-preset[title="红色"]').click();
  assert.equal(await page.locator('.tw-field-error').isVisible(), false);

  // The program's answer when the host refuses the write (its C++ tests make the host
  // refuse; the development host cannot), then the refusal page of a visitor who is
  // not logged in, then a request that fails outright.
  const answers = [
    { contentType: 'application/json; charset=utf-8',
      body: JSON.stringify({ success: false, message: '保存失败：主站拒绝保存设置' }) },
    { contentType: 'text/html; charset=utf-8', body: '403' },
    null
  ];
  await page.route('**/tomeweaver/update', (route) => {
    const next = answers.shift();
    return next ? route.fulfill({ status: 200, ...next }) : route.abort('failed');
  });
  await page.locator('.tw-save').click();
  await page.locator('.tw-message-error', { hasText: '保存失败：主站拒绝保存设置' }).waitFor();
  await shoot(page, 'admin-save-refused.png');
  await page.locator('.tw-save').click();
  await page.locator('.tw-message-error', { hasText: '排版设置保存失败' }).waitFor();
  await page.locator('.tw-save').click();
  await page.locator('.tw-message-error', { hasText: '请检查输入内容是否有误' }).nth(0).waitFor();
  // The button is usable again once the attempt is over.
  await page.waitForFunction(() => !document.querySelector('.tw-save').disabled);
  // Nothing was stored by these attempts.
  assert.equal((await hostView('settings')).mainColor, '#52c41a');
  await page.close();
});

test('"选择文章" adds only the missing articles; an empty choice sends only the two texts', async () => {
  const page = await openAdmin();
  const travel = await groupOf(page, 'travel');
  const toggle = travel.locator('.tw-group-toggle');
  // Stored: 14, 13 and 12 of travel, and 23.
  assert.equal(await toggle.textContent(), '选择文章');
  await toggle.click();
  assert.equal(await toggle.textContent(), '取消文章');
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 1 个目录，已选择 5 篇文章');
  await toggle.click();
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 1 个目录，已选择 1 篇文章');
  await travel.locator('.tw-group-checkbox').uncheck();
  await (await groupOf(page, 'guide')).locator('.tw-tile', { hasText: '常见问题' }).click();
  assert.equal(await page.locator('.tw-counter').textContent(), '已接管 0 个目录，已选择 0 篇文章');

  let body = null;
  await page.route('**/tomeweaver/update', (route) => {
    body = route.request().postData();
    return route.fulfill({ status: 200, contentType: 'text/html; charset=utf-8', body: '403' });
  });
  await page.locator('.tw-save').click();
  await page.locator('.tw-message-error', { hasText: '排版设置保存失败' }).waitFor();
  assert.deepEqual([...new URLSearchParams(body)], [['styleGlobal', STYLE_GLOBAL], ['mainColor', '#52c41a']]);
  await page.close();
});

test('refresh reports its outcome; a failed data answer keeps the page and says why', async () => {
  const page = await openAdmin();
  await page.locator('.tw-refresh').click();
  await page.locator('.tw-message-success', { hasText: '数据刷新成功' }).waitFor();
  await page.route('**/tomeweaver/json', (route) => route.fulfill({
    status: 200,
    contentType: 'application/json',
    body: JSON.stringify({ success: false, message: '获取配置失败：some error' })
  }));
  await page.locator('.tw-refresh').click();
  await page.locator('.tw-message-error', { hasText: '获取配置失败：some error' }).waitFor();
  assert.equal(await page.locator('.tw-group').count(), 3);
  await page.unroute('**/tomeweaver/json');
  await page.route('**/tomeweaver/json', (route) => route.abort('failed'));
  await page.locator('.tw-refresh').click();
  await page.locator('.tw-message-error .tw-message-text', { hasText: /^获取配置失败$/ }).waitFor();
  await page.close();
});

test('a shell without data asks json for it; the dark scheme', async () => {
  const page = await context.newPage();
  // The shell as it would arrive with its placeholders unfilled.
  await page.route('**/tomeweaver/', async (route) => {
    const response = await route.fetch();
    const html = (await response.text()).replace(/<pre id="pluginInfo"[^>]*>[\s\S]*?<\/pre>/,
      '<pre id="pluginInfo" style="display:none">${data}</pre>');
    await route.fulfill({ response, body: html });
  });
  await page.route('**/tomeweaver/json', async (route) => {
    const response = await route.fetch();
    const envelope = await response.json();
    envelope.data.dark = true;
    await route.fulfill({ response, body: JSON.stringify(envelope) });
  });
  const asked = page.waitForRequest((r) => r.url().endsWith('/tomeweaver/json'));
  await page.goto(base + '/tomeweaver/');
  await asked;
  await page.waitForSelector('.tw-page.tw-dark .tw-title');
  assert.equal(await page.locator('.tw-page').evaluate((p) => getComputedStyle(p).backgroundColor), 'rgb(20, 20, 20)');
  assert.equal(await page.locator('.tw-group').count(), 3);
  await shoot(page, 'admin-dark.png');
  await page.close();
});
