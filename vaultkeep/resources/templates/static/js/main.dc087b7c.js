/*
 * vaultkeep admin page: the backup schedule and state, the backup files and the run
 * history, manual backups and SQL exports, the backup settings and notification
 * channels, the whole-site export and the import precheck.
 *
 * Plain script, no library, nothing fetched from elsewhere. Every text that comes
 * from the server is put into the page with textContent or an attribute setter,
 * never parsed as markup. The page data arrives in the hidden element "pluginInfo"
 * ({success, data}); without it the page asks json. Calls, relative to this page:
 *   GET  json, notificationChannels          envelopes {success, message, data}
 *   POST backupNow, update, saveNotificationChannels, siteImportPreview (form-encoded)
 *   GET  siteExportPreview?<options>          envelope
 *   GET  exportSqlFile, siteExportDownload?<options>, downfile?file=<name>   files
 *   POST ../upload?ext=zip                    the host's upload: {url} or {data: {url}}
 *   link ../runtime-scheduler                 the host's scheduler page
 */
(function () {
  'use strict';

  var PAGE_SIZE = 10;
  var RELOAD_AFTER_SAVE_MS = 800;
  var DEFAULT_CRON = '0 2 * * *';
  var EXPORT_OPTIONS = [
    ['includeDrafts', '包含草稿', true, ''],
    ['includePrivateArticles', '包含私密文章', true, ''],
    ['includeComments', '包含评论', true, ''],
    ['includeMediaFiles', '包含媒体文件', true, '附件目录中的图片和文件'],
    ['includeThemeFiles', '包含主题配置', true, ''],
    ['includePluginConfigs', '包含插件配置清单', true, '插件数据需由插件自己提供导出能力'],
    ['includePluginRuntimeState', '包含插件运行状态', false, '始终不导出'],
    ['includeAiMessages', '包含 AI 消息', false, '默认不导出']
  ];
  var COUNT_LABELS = [
    ['articles', '文章'], ['publishedArticles', '已发布'], ['draftArticles', '草稿'],
    ['privateArticles', '私密文章'], ['articleVersions', '文章版本'], ['comments', '评论'],
    ['types', '分类'], ['tags', '标签'], ['navs', '导航'], ['links', '友情链接'],
    ['websiteKeys', '站点设置项'], ['mediaFiles', '媒体文件'], ['mediaBytes', '媒体大小'],
    ['aiMessageArticles', 'AI 消息文章'], ['aiMessageBytes', 'AI 消息大小']
  ];
  var NOTE_TEXTS = {
    previewOnly: '这是预览，下载时会重新生成导出包',
    sqlBackupIsNotSiteExport: 'SQL 备份不等同于全站导出',
    aiMessagesIncludedExplicitly: '已选择导出 AI 消息内容',
    aiMessagesExcludedByDefault: '默认不导出 AI 消息内容',
    pluginDataRequiresExportCapability: '插件数据需要插件提供导出能力，不随导出包导出'
  };
  var CHECK_STATUS = {
    ok: ['通过', 'vk-badge-ok'],
    warning: ['警告', 'vk-badge-warn'],
    error: ['错误', 'vk-badge-err'],
    skipped: ['跳过', 'vk-badge-muted']
  };
  var CRON_TEXTS = {
    '*/1 * * * *': '每分钟',
    '* * * * *': '每分钟',
    '0 * * * *': '每小时整点',
    '0 */6 * * *': '每 6 小时',
    '0 */12 * * *': '每 12 小时',
    '0 2 * * *': '每天 02:00'
  };

  // ---- small helpers -------------------------------------------------------------

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function isText(value) {
    return typeof value === 'string' && value.trim() !== '';
  }

  function textOf(value, fallback) {
    if (value === undefined || value === null || value === '') return fallback === undefined ? '' : fallback;
    return String(value);
  }

  function pad(n) {
    return n < 10 ? '0' + n : String(n);
  }

  function formatTime(ms) {
    if (typeof ms !== 'number' || !isFinite(ms) || ms <= 0) return '-';
    var d = new Date(ms);
    return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' +
      pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds());
  }

  function formatBytes(bytes) {
    var n = Number(bytes) || 0;
    var units = [['G', 1073741824], ['M', 1048576], ['K', 1024]];
    for (var i = 0; i < units.length; i++) {
      if (n >= units[i][1]) return (n / units[i][1]).toFixed(2) + units[i][0];
    }
    return n.toFixed(2) + 'B';
  }

  function list(value) {
    return Array.isArray(value) ? value : [];
  }

  // ---- requests ------------------------------------------------------------------

  function parseJson(text) {
    try {
      var value = JSON.parse(text);
      return value && typeof value === 'object' ? value : null;
    } catch (e) {
      return null;
    }
  }

  // The envelope of a JSON call; a request or answer that fails gives
  // {success: false, message: <what went wrong>}.
  function envelopeOf(promise, failure) {
    return promise.then(function (response) {
      return response.text().then(function (text) {
        var envelope = parseJson(text);
        if (envelope && typeof envelope.success === 'boolean') return envelope;
        return { success: false, message: failure + '（' + response.status + '）' };
      });
    }, function () {
      return { success: false, message: failure + '：网络请求失败' };
    });
  }

  function getEnvelope(url, failure) {
    return envelopeOf(fetch(url, { credentials: 'same-origin', headers: { Accept: 'application/json' } }), failure);
  }

  function formBody(fields) {
    var body = new URLSearchParams();
    fields.forEach(function (field) { body.append(field[0], field[1]); });
    return body.toString();
  }

  function postEnvelope(url, fields, failure) {
    return envelopeOf(fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', Accept: 'application/json' },
      body: formBody(fields)
    }), failure);
  }

  // The file name of a download answer (Content-Disposition), else `fallback`.
  function downloadName(response, fallback) {
    var header = response.headers.get('Content-Disposition') || '';
    var star = /filename\*=UTF-8''([^;]+)/i.exec(header);
    if (star) {
      try {
        return decodeURIComponent(star[1]);
      } catch (e) { /* fall through */ }
    }
    var plain = /filename="([^"]*)"/i.exec(header);
    return plain && plain[1] ? plain[1] : fallback;
  }

  // What an answer that is not the file says: an envelope's message, or the text of
  // an error page (read into a detached document, never into this one).
  function failureText(response, text, failure) {
    var envelope = parseJson(text);
    if (envelope && isText(envelope.message)) return envelope.message;
    var type = response.headers.get('Content-Type') || '';
    if (type.indexOf('html') >= 0) {
      var doc = new DOMParser().parseFromString(text, 'text/html');
      var heading = doc.querySelector('h1');
      var detail = doc.querySelector('p');
      var parts = [];
      if (heading && isText(heading.textContent)) parts.push(heading.textContent.trim());
      if (detail && isText(detail.textContent)) parts.push(detail.textContent.trim());
      if (parts.length) return parts.join(': ');
    }
    return failure + '（' + response.status + '）';
  }

  // Downloads a file answer through the browser; resolves with {ok, name} or
  // {ok: false, message}.
  function download(url, fallbackName, failure) {
    return fetch(url, { credentials: 'same-origin' }).then(function (response) {
      var type = response.headers.get('Content-Type') || '';
      var disposition = response.headers.get('Content-Disposition') || '';
      if (!response.ok || (disposition.indexOf('attachment') < 0 &&
          (type.indexOf('json') >= 0 || type.indexOf('html') >= 0))) {
        return response.text().then(function (text) {
          return { ok: false, message: failureText(response, text, failure) };
        });
      }
      var name = downloadName(response, fallbackName);
      return response.blob().then(function (blob) {
        var href = URL.createObjectURL(blob);
        var a = document.createElement('a');
        a.href = href;
        a.download = name;
        a.hidden = true;
        document.body.appendChild(a);
        a.click();
        document.body.removeChild(a);
        setTimeout(function () { URL.revokeObjectURL(href); }, 60000);
        return { ok: true, name: name };
      });
    }, function () {
      return { ok: false, message: failure + '：网络请求失败' };
    });
  }

  // ---- messages ------------------------------------------------------------------

  var messageBox = null;

  function showMessage(kind, text) {
    if (!messageBox || !messageBox.parentNode) {
      messageBox = el('div', 'vk-messages');
      messageBox.setAttribute('aria-live', 'polite');
      document.body.appendChild(messageBox);
    }
    var message = el('div', 'vk-message vk-message-' + kind);
    message.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    message.appendChild(el('span', 'vk-message-icon', kind === 'error' ? '✕' : '✓'));
    message.appendChild(el('span', 'vk-message-text', text));
    var close = el('button', 'vk-message-close', '×');
    close.type = 'button';
    close.setAttribute('aria-label', '关闭');
    close.addEventListener('click', function () { remove(); });
    message.appendChild(close);
    messageBox.appendChild(message);
    function remove() {
      if (message.parentNode) message.parentNode.removeChild(message);
    }
    // Successes fade after a while; failures stay until closed.
    if (kind !== 'error') setTimeout(remove, 6000);
  }

  // A button that shows its work: disabled, busy, with its own text while it runs.
  function setBusy(button, busy, busyText) {
    if (!button) return;
    if (!button.hasAttribute('data-label')) button.setAttribute('data-label', button.textContent);
    button.disabled = busy;
    button.setAttribute('aria-busy', busy ? 'true' : 'false');
    button.textContent = busy && busyText ? busyText : button.getAttribute('data-label');
  }

  // ---- state ---------------------------------------------------------------------

  var state = {
    info: {},
    tab: 'backup',
    filesPage: 1,
    historyPage: 1,
    busy: { backup: false, sqlExport: false, preview: false, siteDownload: false, precheck: false },
    exportOptions: null,
    sitePreview: null,
    siteError: null,
    precheck: null,
    precheckError: null
  };
  var root = null;
  var view = {};

  function info() {
    return state.info || {};
  }

  function config() {
    var c = info().config;
    return c && typeof c === 'object' ? c : {};
  }

  function schedule() {
    var s = info().schedule;
    return s && typeof s === 'object' ? s : {};
  }

  function currentCron() {
    var cron = schedule().cron;
    if (isText(cron)) return cron;
    return isText(config().backupCron) ? config().backupCron : '';
  }

  function setData(envelope) {
    state.info = envelope && envelope.data && typeof envelope.data === 'object' ? envelope.data : {};
    state.sitePreview = state.info.siteExport && typeof state.info.siteExport === 'object' ? state.info.siteExport : null;
    state.siteError = isText(state.info.siteExportError) ? state.info.siteExportError : null;
    if (!state.exportOptions) {
      var given = state.sitePreview && state.sitePreview.options;
      state.exportOptions = {};
      EXPORT_OPTIONS.forEach(function (option) {
        var value = given && typeof given[option[0]] === 'boolean' ? given[option[0]] : option[2];
        state.exportOptions[option[0]] = option[0] === 'includePluginRuntimeState' ? false : value;
      });
    }
    render();
  }

  // ---- rendering: frame ------------------------------------------------------------

  function card(title, actions) {
    var section = el('section', 'vk-card');
    var head = el('div', 'vk-card-head');
    head.appendChild(el('h2', 'vk-card-title', title));
    if (actions) head.appendChild(actions);
    section.appendChild(head);
    var body = el('div', 'vk-card-body');
    section.appendChild(body);
    return { section: section, head: head, body: body };
  }

  function button(text, className, onClick) {
    var b = el('button', 'vk-btn' + (className ? ' ' + className : ''), text);
    b.type = 'button';
    if (onClick) b.addEventListener('click', onClick);
    return b;
  }

  function renderHeader() {
    var plugin = info().plugin || {};
    var header = el('header', 'vk-header');
    var brand = el('div', 'vk-brand');
    brand.appendChild(el('div', 'vk-logo', 'V'));
    var names = el('div');
    names.appendChild(el('h1', 'vk-title', textOf(plugin.name, 'vaultkeep')));
    names.appendChild(el('div', 'vk-subtitle', textOf(plugin.shortName, 'vaultkeep') +
      (isText(plugin.version) ? ' · V' + plugin.version : '')));
    brand.appendChild(names);
    header.appendChild(brand);
    var tools = el('div', 'vk-toolbar');
    view.reloadButton = button('刷新', 'vk-reload', function () { reload(false); });
    view.settingsButton = button('备份设置', 'vk-open-settings', openSettings);
    tools.appendChild(view.reloadButton);
    tools.appendChild(view.settingsButton);
    header.appendChild(tools);
    return header;
  }

  function renderTabs() {
    var tabs = el('div', 'vk-tabs');
    tabs.setAttribute('role', 'tablist');
    [['backup', '数据库备份'], ['export', '全站导出'], ['import', '导入预检']].forEach(function (t) {
      var tab = el('button', 'vk-tab', t[1]);
      tab.type = 'button';
      tab.setAttribute('role', 'tab');
      tab.setAttribute('data-tab', t[0]);
      tab.setAttribute('aria-selected', state.tab === t[0] ? 'true' : 'false');
      tab.addEventListener('click', function () {
        state.tab = t[0];
        render();
      });
      tabs.appendChild(tab);
    });
    return tabs;
  }

  function render() {
    var data = info();
    view = {};
    root.textContent = '';
    root.className = 'vk-page' + (data.dark === true ? ' vk-dark' : '');
    if (isText(data.colorPrimary)) root.style.setProperty('--vk-primary', data.colorPrimary.trim());
    var container = el('div', 'vk-container');
    container.appendChild(renderHeader());
    container.appendChild(renderTabs());
    var panel = el('div', 'vk-panel');
    panel.setAttribute('role', 'tabpanel');
    panel.setAttribute('data-panel', state.tab);
    if (state.tab === 'export') {
      renderExport(panel);
    } else if (state.tab === 'import') {
      renderImport(panel);
    } else {
      renderBackup(panel);
    }
    container.appendChild(panel);
    root.appendChild(container);
    updateBusy();
  }

  function updateBusy() {
    setBusy(view.backupButton, state.busy.backup, '备份中…');
    setBusy(view.sqlButton, state.busy.sqlExport, '导出中…');
    setBusy(view.previewButton, state.busy.preview, '预览中…');
    setBusy(view.siteDownloadButton, state.busy.siteDownload, '打包中…');
    setBusy(view.precheckButton, state.busy.precheck, state.busy.precheck === 'upload' ? '上传中…' : '预检中…');
  }

  // ---- rendering: backup tab --------------------------------------------------------

  function stat(label, value, note, extraClass) {
    var box = el('div', 'vk-stat' + (extraClass ? ' ' + extraClass : ''));
    box.appendChild(el('div', 'vk-stat-label', label));
    var v = el('div', 'vk-stat-value');
    if (value instanceof Node) v.appendChild(value); else v.textContent = value;
    box.appendChild(v);
    if (note) {
      var n = el('div', 'vk-stat-note');
      if (note instanceof Node) n.appendChild(note); else n.textContent = note;
      box.appendChild(n);
    }
    return box;
  }

  function badge(text, kind) {
    return el('span', 'vk-badge vk-badge-' + kind, text);
  }

  function renderSummary(panel) {
    var s = schedule();
    var cron = currentCron();
    var active = s.success !== false && cron !== '';
    var summary = el('div', 'vk-summary');

    var scheduleValue = el('span');
    scheduleValue.appendChild(el('span', 'vk-code vk-cron', cron || DEFAULT_CRON));
    if (CRON_TEXTS[cron]) scheduleValue.appendChild(el('span', 'vk-cron-text', CRON_TEXTS[cron]));
    var scheduleNote = el('span');
    var state_;
    if (!active) state_ = badge('未生效', 'warn');
    else if (s.enabled === false) state_ = badge('已停用', 'muted');
    else state_ = badge('已启用', 'ok');
    state_.className += ' vk-schedule-state';
    scheduleNote.appendChild(state_);
    var zone = textOf(info().schedulerTimezone);
    var details = [];
    if (zone) details.push('时区 ' + zone);
    if (isText(s.nextRunAt)) details.push('下次 ' + s.nextRunAt);
    if (isText(s.lastRunAt)) details.push('上次 ' + s.lastRunAt);
    if (details.length) scheduleNote.appendChild(document.createTextNode(' ' + details.join(' · ')));
    summary.appendChild(stat('定时备份', scheduleValue, scheduleNote, 'vk-stat-schedule'));

    var encrypted = config().backupPasswordSet === true;
    summary.appendChild(stat('备份加密', badge(encrypted ? '已加密' : '未加密', encrypted ? 'ok' : 'warn'),
      encrypted ? 'AES 加密，恢复时需要备份密码' : '未设置备份密码，备份以明文保存', 'vk-stat-encryption'));

    var files = list(info().files);
    summary.appendChild(stat('本地保留', files.length + ' / ' + textOf(info().maxKeepSize, 20),
      '最多保留最新 ' + textOf(info().maxKeepSize, 20) + ' 个备份文件', 'vk-stat-keep'));

    var folder = textOf(config().backupFilePath);
    summary.appendChild(stat('备份目录', folder || '默认目录', folder ? null : '程序工作目录下的 sql/',
      'vk-stat-folder'));
    panel.appendChild(summary);

    if (s.success === false) {
      var alert = el('div', 'vk-alert vk-alert-warn vk-schedule-error');
      alert.setAttribute('role', 'status');
      alert.textContent = '调度信息不可用：' + textOf(s.errorMessage, '调度信息查询失败') + '，显示的是默认计划。';
      panel.appendChild(alert);
    }
  }

  function pager(total, page, onChange, name) {
    var pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
    var box = el('div', 'vk-pager vk-pager-' + name);
    var prev = button('上一页', 'vk-prev', function () { onChange(page - 1); });
    var next = button('下一页', 'vk-next', function () { onChange(page + 1); });
    prev.disabled = page <= 1;
    next.disabled = page >= pages;
    box.appendChild(prev);
    box.appendChild(el('span', 'vk-pager-text', '第 ' + page + ' / ' + pages + ' 页，共 ' + total + ' 条'));
    box.appendChild(next);
    return box;
  }

  function clampPage(page, total) {
    var pages = Math.max(1, Math.ceil(total / PAGE_SIZE));
    return Math.min(Math.max(1, page), pages);
  }

  function table(headers) {
    var wrap = el('div', 'vk-table-wrap');
    var t = el('table', 'vk-table');
    var head = el('thead');
    var row = el('tr');
    headers.forEach(function (h) {
      var th = el('th', h[1] || '', h[0]);
      th.setAttribute('scope', 'col');
      row.appendChild(th);
    });
    head.appendChild(row);
    t.appendChild(head);
    var body = el('tbody');
    t.appendChild(body);
    wrap.appendChild(t);
    return { wrap: wrap, body: body };
  }

  // A card listing `items` ten rows a page: `pageKey` names the page number in the
  // state, `row` makes one table row of an item.
  function pagedCard(panel, options) {
    var items = options.items;
    var c = card(options.title, options.actions);
    c.section.classList.add(options.className);
    c.body.style.padding = '0';
    if (items.length === 0) {
      c.body.appendChild(el('div', 'vk-empty', options.empty));
    } else {
      var page = state[options.pageKey] = clampPage(state[options.pageKey], items.length);
      var t = table(options.headers);
      items.slice((page - 1) * PAGE_SIZE, page * PAGE_SIZE).forEach(function (item) {
        t.body.appendChild(options.row(item && typeof item === 'object' ? item : {}));
      });
      c.body.appendChild(t.wrap);
      c.body.appendChild(pager(items.length, page, function (next) {
        state[options.pageKey] = next;
        render();
      }, options.pagerName));
    }
    panel.appendChild(c.section);
  }

  function renderFiles(panel) {
    var actions = el('div', 'vk-actions');
    view.backupButton = button('立即备份', 'vk-btn-primary vk-backup-now', backupNow);
    view.sqlButton = button('导出 SQL', 'vk-export-sql', exportSql);
    actions.appendChild(view.backupButton);
    actions.appendChild(view.sqlButton);
    pagedCard(panel, {
      title: '备份文件', actions: actions, className: 'vk-files', empty: '暂无备份文件',
      items: list(info().files), pageKey: 'filesPage', pagerName: 'files',
      headers: [['#', 'vk-num'], ['文件名'], ['大小', 'vk-nowrap'], ['修改时间', 'vk-nowrap vk-hide-narrow']],
      row: function (f) {
        var row = el('tr', 'vk-file-row');
        row.appendChild(el('td', 'vk-num', textOf(f.index)));
        var nameCell = el('td', 'vk-break');
        var link = el('a', 'vk-link vk-file-link', textOf(f.fileName));
        link.setAttribute('href', 'downfile?file=' + encodeURIComponent(textOf(f.fileName)));
        link.setAttribute('download', textOf(f.fileName));
        nameCell.appendChild(link);
        row.appendChild(nameCell);
        row.appendChild(el('td', 'vk-nowrap', textOf(f.size)));
        row.appendChild(el('td', 'vk-nowrap vk-hide-narrow', textOf(f.lastModified)));
        return row;
      }
    });
  }

  function renderHistory(panel) {
    pagedCard(panel, {
      title: '备份记录', className: 'vk-history', empty: '暂无备份记录',
      items: list(info().history), pageKey: 'historyPage', pagerName: 'history',
      headers: [['时间', 'vk-nowrap'], ['结果', 'vk-nowrap'], ['文件数', 'vk-nowrap vk-hide-narrow'], ['信息']],
      row: function (entry) {
        var row = el('tr', 'vk-history-row');
        row.appendChild(el('td', 'vk-nowrap', textOf(entry.time, '-')));
        var result = el('td', 'vk-nowrap');
        result.appendChild(entry.success === true ? badge('成功', 'ok') : badge('失败', 'err'));
        row.appendChild(result);
        row.appendChild(el('td', 'vk-nowrap vk-hide-narrow', textOf(entry.filesCount, '-')));
        row.appendChild(el('td', 'vk-wrap', textOf(entry.message, '')));
        return row;
      }
    });
  }

  function renderBackup(panel) {
    renderSummary(panel);
    renderFiles(panel);
    renderHistory(panel);
  }

  // ---- rendering: site export tab ----------------------------------------------------

  function exportQuery() {
    var body = new URLSearchParams();
    EXPORT_OPTIONS.forEach(function (option) {
      body.append(option[0], state.exportOptions[option[0]] ? 'true' : 'false');
    });
    return body.toString();
  }

  function renderOptions(body) {
    var box = el('div', 'vk-options');
    EXPORT_OPTIONS.forEach(function (option) {
      var label = el('label', 'vk-check');
      var input = el('input', 'vk-option');
      input.type = 'checkbox';
      input.name = option[0];
      input.checked = state.exportOptions[option[0]] === true;
      if (option[0] === 'includePluginRuntimeState') input.disabled = true;
      input.addEventListener('change', function () {
        state.exportOptions[option[0]] = input.checked;
      });
      label.appendChild(input);
      var text = el('span', '', option[1]);
      if (option[3]) text.appendChild(el('span', 'vk-check-note', option[3]));
      label.appendChild(text);
      box.appendChild(label);
    });
    body.appendChild(box);
  }

  function renderPreview(body) {
    if (state.siteError) {
      var alert = el('div', 'vk-alert vk-alert-err vk-site-error', state.siteError);
      alert.setAttribute('role', 'alert');
      body.appendChild(alert);
      return;
    }
    var p = state.sitePreview;
    if (!p) {
      body.appendChild(el('div', 'vk-empty', '暂无预览'));
      return;
    }
    var kv = el('dl', 'vk-kv vk-site-summary');
    [['导出包', p.packageName], ['导出编号', p.exportId], ['生成时间', formatTime(p.generatedAt)],
      ['格式版本', p.schemaVersion]].forEach(function (pair) {
      kv.appendChild(el('dt', '', pair[0]));
      kv.appendChild(el('dd', '', textOf(pair[1], '-')));
    });
    body.appendChild(kv);

    body.appendChild(el('h3', 'vk-section-title', '数据统计'));
    var grid = el('div', 'vk-grid vk-counts');
    var counts = p.counts && typeof p.counts === 'object' ? p.counts : {};
    COUNT_LABELS.forEach(function (pair) {
      var value = counts[pair[0]];
      var shown = /Bytes$/.test(pair[0]) ? formatBytes(value) : textOf(value, '0');
      var s = stat(pair[1], shown);
      s.setAttribute('data-count', pair[0]);
      grid.appendChild(s);
    });
    body.appendChild(grid);

    body.appendChild(el('h3', 'vk-section-title', '包内文件'));
    var paths = el('ul', 'vk-list vk-package-paths');
    list(p.packagePaths).forEach(function (path) { paths.appendChild(el('li', 'vk-code', textOf(path))); });
    if (!paths.children.length) paths.appendChild(el('li', '', '-'));
    body.appendChild(paths);

    body.appendChild(el('h3', 'vk-section-title', '脱敏与排除'));
    var redactions = list(p.redactions);
    if (redactions.length === 0) {
      body.appendChild(el('div', 'vk-empty vk-redactions', '没有需要脱敏的内容'));
    } else {
      var t = table([['范围'], ['键'], ['原因']]);
      t.wrap.classList.add('vk-redactions');
      redactions.forEach(function (r) {
        var entry = r && typeof r === 'object' ? r : {};
        var row = el('tr');
        row.appendChild(el('td', 'vk-break', textOf(entry.scope, '-')));
        row.appendChild(el('td', 'vk-break vk-code', textOf(entry.key, '-')));
        row.appendChild(el('td', 'vk-break', textOf(entry.reason, '-')));
        t.body.appendChild(row);
      });
      body.appendChild(t.wrap);
    }

    var notes = list(p.notes);
    if (notes.length) {
      body.appendChild(el('h3', 'vk-section-title', '说明'));
      var ul = el('ul', 'vk-list vk-notes');
      notes.forEach(function (note) { ul.appendChild(el('li', '', NOTE_TEXTS[note] || textOf(note))); });
      body.appendChild(ul);
    }
  }

  function renderExport(panel) {
    var actions = el('div', 'vk-actions');
    view.previewButton = button('更新预览', 'vk-site-preview', previewSiteExport);
    view.siteDownloadButton = button('下载导出包', 'vk-btn-primary vk-site-download', downloadSiteExport);
    actions.appendChild(view.previewButton);
    actions.appendChild(view.siteDownloadButton);
    var c = card('全站导出', actions);
    c.section.classList.add('vk-site-export');
    c.body.appendChild(el('p', 'vk-hint', '把文章、分类、标签、评论、导航、链接、站点设置和媒体文件打包为一个 zip 导出包；敏感设置会被脱敏。'));
    renderOptions(c.body);
    var preview = el('div', 'vk-site-preview-body');
    renderPreview(preview);
    c.body.appendChild(preview);
    panel.appendChild(c.section);
  }

  // ---- rendering: import precheck tab -------------------------------------------------

  function renderReport(body) {
    if (state.precheckError) {
      var alert = el('div', 'vk-alert vk-alert-err vk-precheck-error', state.precheckError);
      alert.setAttribute('role', 'alert');
      body.appendChild(alert);
      return;
    }
    var r = state.precheck;
    if (!r) return;
    var valid = r.validPackage === true;
    var verdict = el('div', 'vk-alert vk-precheck-verdict ' + (valid ? 'vk-alert-ok' : 'vk-alert-err'),
      valid ? '导出包检查通过，可以导入' : '导出包存在错误，不能导入');
    body.appendChild(verdict);
    var kv = el('dl', 'vk-kv vk-precheck-summary');
    [['文件', r.packageName], ['导出编号', r.exportId], ['生成时间', formatTime(r.generatedAt)],
      ['格式版本', r.schemaVersion], ['文章行数', r.articleRows], ['别名冲突', r.articleAliasConflicts],
      ['AI 消息行数', r.aiMessageRows], ['含 AI 消息', r.aiMessageIncludedRows],
      ['不含 AI 消息', r.aiMessageExcludedRows]].forEach(function (pair) {
      kv.appendChild(el('dt', '', pair[0]));
      kv.appendChild(el('dd', '', textOf(pair[1], '-')));
    });
    body.appendChild(kv);
    body.appendChild(el('h3', 'vk-section-title', '检查项'));
    var t = table([['范围', 'vk-nowrap'], ['项目'], ['结果', 'vk-nowrap'], ['说明']]);
    t.wrap.classList.add('vk-checks');
    list(r.checks).forEach(function (check) {
      var entry = check && typeof check === 'object' ? check : {};
      var row = el('tr', 'vk-check-row');
      row.setAttribute('data-status', textOf(entry.status));
      row.appendChild(el('td', 'vk-nowrap', textOf(entry.scope, '-')));
      row.appendChild(el('td', 'vk-break vk-code', textOf(entry.key, '-')));
      var status = CHECK_STATUS[entry.status] || [textOf(entry.status, '-'), 'muted'];
      var cell = el('td', 'vk-nowrap');
      cell.appendChild(el('span', 'vk-badge ' + status[1], status[0]));
      row.appendChild(cell);
      row.appendChild(el('td', 'vk-break vk-code', textOf(entry.detail, '')));
      t.body.appendChild(row);
    });
    body.appendChild(t.wrap);
  }

  function renderImport(panel) {
    var c = card('导入前预检');
    c.section.classList.add('vk-import');
    c.body.appendChild(el('p', 'vk-hint', '上传全站导出 zip 文件，检查它的清单、必需文件和文章别名冲突。预检不会导入或改动任何数据。'));
    var row = el('div', 'vk-file');
    var input = el('input', 'vk-input vk-package-file');
    input.type = 'file';
    input.accept = '.zip,application/zip';
    input.setAttribute('aria-label', '全站导出 zip 文件');
    view.packageInput = input;
    view.precheckButton = button('上传并预检', 'vk-btn-primary vk-precheck', precheck);
    row.appendChild(input);
    row.appendChild(view.precheckButton);
    c.body.appendChild(row);
    var report = el('div', 'vk-precheck-report');
    report.style.marginTop = '16px';
    renderReport(report);
    c.body.appendChild(report);
    panel.appendChild(c.section);
  }

  // ---- actions -------------------------------------------------------------------------

  function reload(silent) {
    setBusy(view.reloadButton, true, '刷新中…');
    return getEnvelope('json', '获取数据失败').then(function (envelope) {
      if (envelope.success === true) {
        setData(envelope);
        if (!silent) showMessage('success', '数据已刷新');
      } else {
        setBusy(view.reloadButton, false);
        showMessage('error', textOf(envelope.message, '获取数据失败'));
      }
    });
  }

  function backupNow() {
    if (state.busy.backup) return;
    state.busy.backup = true;
    updateBusy();
    postEnvelope('backupNow', [], '手动备份失败').then(function (envelope) {
      state.busy.backup = false;
      updateBusy();
      if (envelope.success === true) {
        var result = envelope.data || {};
        showMessage('success', result.newFile === false
          ? '数据库没有变化，沿用已有备份：' + textOf(result.fileName)
          : '备份完成：' + textOf(result.fileName));
        reload(true);
      } else {
        showMessage('error', textOf(envelope.message, '手动备份失败'));
      }
    });
  }

  function exportSql() {
    if (state.busy.sqlExport) return;
    state.busy.sqlExport = true;
    updateBusy();
    download('exportSqlFile', 'export.sql', 'SQL 导出失败').then(function (result) {
      state.busy.sqlExport = false;
      updateBusy();
      if (result.ok) showMessage('success', 'SQL 文件已导出：' + result.name);
      else showMessage('error', result.message);
    });
  }

  function previewSiteExport() {
    if (state.busy.preview) return;
    state.busy.preview = true;
    updateBusy();
    getEnvelope('siteExportPreview?' + exportQuery(), '全站导出预览失败').then(function (envelope) {
      state.busy.preview = false;
      if (envelope.success === true && envelope.data && typeof envelope.data === 'object') {
        state.sitePreview = envelope.data;
        state.siteError = null;
      } else {
        state.siteError = textOf(envelope.message, '全站导出预览失败');
        showMessage('error', state.siteError);
      }
      render();
    });
  }

  function downloadSiteExport() {
    if (state.busy.siteDownload) return;
    state.busy.siteDownload = true;
    updateBusy();
    download('siteExportDownload?' + exportQuery(), 'nivra-export.zip', '全站导出失败').then(function (result) {
      state.busy.siteDownload = false;
      updateBusy();
      if (result.ok) showMessage('success', '导出包已下载：' + result.name);
      else showMessage('error', result.message);
    });
  }

  function uploadPackage(file) {
    var form = new FormData();
    form.append('file', file, file.name);
    return fetch('../upload?ext=zip', { method: 'POST', credentials: 'same-origin', body: form })
      .then(function (response) {
        return response.text().then(function (text) {
          var answer = parseJson(text) || {};
          var url = isText(answer.url) ? answer.url
            : (answer.data && isText(answer.data.url) ? answer.data.url : null);
          if (response.ok && url) return { ok: true, url: url };
          return { ok: false, message: '上传失败：' + textOf(answer.message, '主站没有返回文件地址（' + response.status + '）') };
        });
      }, function () {
        return { ok: false, message: '上传失败：网络请求失败' };
      });
  }

  function precheck() {
    if (state.busy.precheck) return;
    var file = view.packageInput && view.packageInput.files && view.packageInput.files[0];
    if (!file) {
      showMessage('error', '请先选择全站导出 zip 文件');
      return;
    }
    state.busy.precheck = 'upload';
    state.precheck = null;
    state.precheckError = null;
    updateBusy();
    uploadPackage(file).then(function (uploaded) {
      if (!uploaded.ok) return { success: false, message: uploaded.message };
      state.busy.precheck = 'check';
      updateBusy();
      return postEnvelope('siteImportPreview', [['source', uploaded.url]], '导入前预检失败');
    }).then(function (envelope) {
      state.busy.precheck = false;
      if (envelope.success === true && envelope.data && typeof envelope.data === 'object') {
        state.precheck = envelope.data;
      } else {
        state.precheckError = textOf(envelope.message, '导入前预检失败');
        showMessage('error', state.precheckError);
      }
      render();
    });
  }

  // ---- settings dialog ------------------------------------------------------------------

  function channelName(provider) {
    var label = isText(provider.capabilityLabel) ? provider.capabilityLabel
      : (isText(provider.providerPluginName) ? provider.providerPluginName : '');
    return textOf(provider.channel) + (label ? '（' + label + '）' : '');
  }

  function channelBoxes(group, providers, chosen) {
    var box = el('div', 'vk-channels vk-channels-' + group);
    var seen = {};
    providers.forEach(function (provider) {
      if (!provider || !isText(provider.channel) || seen[provider.channel]) return;
      seen[provider.channel] = true;
      var label = el('label', 'vk-check');
      var input = el('input', 'vk-channel');
      input.type = 'checkbox';
      input.value = provider.channel;
      input.setAttribute('data-group', group);
      input.checked = chosen.indexOf(provider.channel) >= 0;
      label.appendChild(input);
      var text = el('span', '', channelName(provider));
      if (isText(provider.providerStatus)) text.appendChild(el('span', 'vk-check-note', provider.providerStatus));
      label.appendChild(text);
      box.appendChild(label);
    });
    if (!box.children.length) box.appendChild(el('div', 'vk-hint', '主站没有可用的通知渠道'));
    return box;
  }

  function checkedChannels(dialog, group) {
    var out = [];
    dialog.querySelectorAll('input.vk-channel[data-group="' + group + '"]').forEach(function (input) {
      if (input.checked) out.push(input.value);
    });
    return out;
  }

  function openSettings() {
    if (document.querySelector('.vk-overlay')) return;
    var c = config();
    var overlay = el('div', 'vk-overlay');
    var dialog = el('div', 'vk-dialog vk-settings');
    dialog.setAttribute('role', 'dialog');
    dialog.setAttribute('aria-modal', 'true');
    dialog.setAttribute('aria-labelledby', 'vk-settings-title');
    var head = el('div', 'vk-card-head');
    var title = el('h2', 'vk-card-title', '备份设置');
    title.id = 'vk-settings-title';
    head.appendChild(title);
    dialog.appendChild(head);
    var body = el('div', 'vk-card-body');

    var folderField = el('div', 'vk-field');
    var folderLabel = el('label', 'vk-label', '备份目录');
    folderLabel.setAttribute('for', 'vk-folder');
    var folder = el('input', 'vk-input vk-folder');
    folder.id = 'vk-folder';
    folder.type = 'text';
    folder.value = textOf(c.backupFilePath);
    folder.placeholder = '留空使用默认目录 sql/';
    folderField.appendChild(folderLabel);
    folderField.appendChild(folder);
    body.appendChild(folderField);

    var passwordField = el('div', 'vk-field');
    var passwordLabel = el('label', 'vk-label', '备份密码');
    passwordLabel.setAttribute('for', 'vk-password');
    var password = el('input', 'vk-input vk-password');
    password.id = 'vk-password';
    password.type = 'password';
    password.autocomplete = 'new-password';
    password.value = '';
    password.placeholder = c.backupPasswordSet === true ? '已设置；留空保持不变，输入则替换' : '未设置；留空则备份不加密';
    passwordField.appendChild(passwordLabel);
    passwordField.appendChild(password);
    var removal = null;
    if (c.backupPasswordSet === true) {
      var removeLabel = el('label', 'vk-check');
      removeLabel.style.marginTop = '8px';
      removal = el('input', 'vk-remove-password');
      removal.type = 'checkbox';
      removal.addEventListener('change', function () {
        password.disabled = removal.checked;
        if (removal.checked) password.value = '';
      });
      removeLabel.appendChild(removal);
      removeLabel.appendChild(el('span', '', '移除已设置的密码（之后的备份不再加密）'));
      passwordField.appendChild(removeLabel);
    }
    passwordField.appendChild(el('div', 'vk-hint', '密码只用于加密之后的备份；已有的加密备份仍需原密码恢复。'));
    body.appendChild(passwordField);

    var channelsField = el('div', 'vk-field vk-channel-field');
    channelsField.appendChild(el('div', 'vk-label', '通知渠道'));
    var channelsBody = el('div', 'vk-channel-body', '正在读取主站的通知渠道…');
    channelsField.appendChild(channelsBody);
    body.appendChild(channelsField);

    var schedulerField = el('div', 'vk-field');
    schedulerField.appendChild(el('div', 'vk-label', '备份计划'));
    var schedulerText = el('div', 'vk-hint', '当前计划 ' + (currentCron() || DEFAULT_CRON) + '，在主站的调度中心修改。');
    schedulerField.appendChild(schedulerText);
    var schedulerLink = el('a', 'vk-link vk-scheduler-link', '前往调度中心');
    schedulerLink.setAttribute('href', '../runtime-scheduler');
    schedulerField.appendChild(schedulerLink);
    body.appendChild(schedulerField);

    var error = el('div', 'vk-alert vk-alert-err vk-settings-error');
    error.hidden = true;
    error.setAttribute('role', 'alert');
    body.appendChild(error);
    dialog.appendChild(body);

    var foot = el('div', 'vk-dialog-foot');
    var cancel = button('取消', 'vk-settings-cancel', close);
    var save = button('保存', 'vk-btn-primary vk-settings-save', submit);
    foot.appendChild(cancel);
    foot.appendChild(save);
    dialog.appendChild(foot);
    overlay.appendChild(dialog);
    overlay.addEventListener('click', function (event) { if (event.target === overlay) close(); });
    overlay.addEventListener('keydown', function (event) { if (event.key === 'Escape') close(); });
    root.appendChild(overlay);
    folder.focus();

    var chosen = info().notificationChannels || {};
    getEnvelope('notificationChannels', '通知渠道查询失败').then(function (envelope) {
      channelsBody.textContent = '';
      if (envelope.success === true && envelope.data) {
        chosen = envelope.data.settings || chosen;
      } else {
        var failed = el('div', 'vk-alert vk-alert-warn vk-channel-error', textOf(envelope.message, '通知渠道查询失败'));
        channelsBody.appendChild(failed);
      }
      var providers = envelope.success === true && envelope.data ? list(envelope.data.providers) : [];
      channelsBody.appendChild(el('div', 'vk-hint', '备份成功时通知'));
      channelsBody.appendChild(channelBoxes('success', providers, list(chosen.successChannels)));
      var failedHint = el('div', 'vk-hint', '备份失败时通知（不选则同成功时）');
      failedHint.style.marginTop = '8px';
      channelsBody.appendChild(failedHint);
      channelsBody.appendChild(channelBoxes('failed', providers, list(chosen.failedChannels)));
    });

    function close() {
      if (overlay.parentNode) overlay.parentNode.removeChild(overlay);
      if (view.settingsButton) view.settingsButton.focus();
    }

    function fail(message) {
      error.textContent = message;
      error.hidden = false;
      setBusy(save, false);
      cancel.disabled = false;
    }

    function submit() {
      if (save.disabled) return;
      error.hidden = true;
      setBusy(save, true, '保存中…');
      cancel.disabled = true;
      var fields = [['backupFilePath', folder.value]];
      // The password goes only when typed, or empty to remove the stored one.
      if (removal && removal.checked) fields.push(['backupPassword', '']);
      else if (password.value !== '') fields.push(['backupPassword', password.value]);
      postEnvelope('update', fields, '配置保存失败').then(function (saved) {
        if (saved.success !== true) return fail(textOf(saved.message, '配置保存失败'));
        var success = checkedChannels(dialog, 'success');
        var failed = checkedChannels(dialog, 'failed');
        if (!failed.length) failed = success;
        return postEnvelope('saveNotificationChannels',
          [['successChannels', success.join(',')], ['failedChannels', failed.join(',')]],
          '通知渠道保存失败').then(function (channels) {
          if (channels.success !== true) return fail(textOf(channels.message, '通知渠道保存失败'));
          password.value = '';
          close();
          showMessage('success', '设置已保存');
          setTimeout(function () { reload(true); }, RELOAD_AFTER_SAVE_MS);
        });
      });
    }
  }

  // ---- start ------------------------------------------------------------------------------

  function shellData() {
    var node = document.getElementById('pluginInfo');
    if (!node || !node.textContent) return null;
    var text = node.textContent.trim();
    if (text.slice(0, 2) === '${') return null;
    return parseJson(text);
  }

  function start() {
    root = document.getElementById('app');
    if (!root) return;
    var data = shellData();
    if (data && data.success === true) {
      setData(data);
      return;
    }
    setData({ data: {} });
    getEnvelope('json', '获取数据失败').then(function (envelope) {
      if (envelope.success === true) setData(envelope);
      else showMessage('error', textOf(envelope.message, '获取数据失败'));
    });
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
