/*
 * tomeweaver admin page: choose the categories and articles of the reading pages,
 * their main colour and the extra markup they carry.
 *
 * Plain script and style, no library. Every text that comes from the server is put
 * into the page with textContent or an attribute setter, never parsed as markup.
 * Requests go to the plug-in's own actions, relative to this page:
 *   GET  json    the page data envelope {success, message, data}
 *   POST update  the form (application/x-www-form-urlencoded), answers an envelope
 */
(function () {
  'use strict';

  var DEFAULT_COLOR = '#007BFF';
  var PRESETS = [
    ['#007BFF', '亮蓝'],
    ['#1677ff', '标准蓝'],
    ['#2f54eb', '深蓝'],
    ['#52c41a', '绿色'],
    ['#faad14', '黄色'],
    ['#f5222d', '红色'],
    ['#722ed1', '紫色'],
    ['#13c2c2', '青色']
  ];
  var TEXT = {
    refresh: '刷新数据',
    save: '保存配置',
    noticeTitle: '文章聚合说明',
    notice: '选择要接管的分类目录，并勾选目录中展示的文章；文章页会按分类生成带目录的聚合阅读页',
    colorCard: '聚合页主题颜色',
    colorRequired: '主题颜色不能为空',
    colorTip: '用于tomeweaver的激活文字、侧边栏激活条和控件主色',
    colorPlaceholder: '请输入十六进制颜色，例如 #007BFF',
    presets: '快捷色彩预设：',
    styleCard: '全局附加样式',
    styleTip: '这里的 CSS 会注入tomeweaver，可覆盖 .arranger-widget 等样式',
    stylePlaceholder: '/* 输入要注入tomeweaver的 CSS */\n\n.arranger-widget {\n  border-radius: 8px;\n}',
    articlesCard: '聚合文章',
    noGroups: '当前没有分类或文章，请先在主站创建文章',
    groupPrefix: '目录：',
    countSuffix: ' 篇',
    view: '查看',
    unselectArticles: '取消文章',
    selectArticles: '选择文章',
    noArticles: '该分类下当前无任何文章',
    refreshed: '数据刷新成功',
    loadFailed: '获取配置失败',
    saved: '排版设置保存成功',
    saveFailed: '排版设置保存失败',
    checkInput: '请检查输入内容是否有误'
  };

  var CSS = [
    '.tw-page{--tw-primary:' + DEFAULT_COLOR + ';--tw-text:rgba(0,0,0,.88);--tw-text-2:rgba(0,0,0,.55);--tw-border:#e5e7eb;--tw-card:#fff;--tw-fill:#f5f6f8;min-height:100vh;box-sizing:border-box;background:#f5f6f8;color:var(--tw-text)}',
    '.tw-page.tw-dark{--tw-text:#dfdfdf;--tw-text-2:rgba(223,223,223,.6);--tw-border:#303030;--tw-card:#1f1f1f;--tw-fill:#262626;background:#141414;color:#dfdfdf}',
    '.tw-page *,.tw-page *::before,.tw-page *::after{box-sizing:border-box}',
    '.tw-container{max-width:1240px;margin:0 auto;padding:24px}',
    '.tw-header{display:flex;align-items:center;justify-content:space-between;gap:16px;margin-bottom:16px}',
    '.tw-brand{display:flex;align-items:center;gap:12px;min-width:0}',
    '.tw-badge{flex:none;display:inline-flex;align-items:center;justify-content:center;width:40px;height:40px;border-radius:10px;background:var(--tw-primary);color:#fff}',
    '.tw-badge svg{width:22px;height:22px}',
    '.tw-title{margin:0;font-size:24px;font-weight:700;line-height:1.3;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}',
    '.tw-actions{display:flex;gap:8px;flex:none}',
    '.tw-btn{display:inline-flex;align-items:center;justify-content:center;gap:6px;height:32px;padding:4px 15px;font:inherit;font-size:14px;line-height:1.5715;border-radius:6px;border:1px solid var(--tw-border);background:var(--tw-card);color:var(--tw-text);cursor:pointer;transition:border-color .2s,color .2s,background .2s,opacity .2s;white-space:nowrap}',
    '.tw-btn:hover{border-color:var(--tw-primary);color:var(--tw-primary)}',
    '.tw-btn:focus-visible,.tw-input:focus-visible,.tw-textarea:focus-visible,.tw-preset:focus-visible{outline:2px solid var(--tw-primary);outline-offset:1px}',
    '.tw-btn-primary{background:var(--tw-primary);border-color:var(--tw-primary);color:#fff}',
    '.tw-btn-primary:hover{color:#fff;opacity:.85}',
    '.tw-btn-small{height:24px;padding:0 7px;font-size:13px;border-radius:4px}',
    '.tw-btn[disabled]{cursor:not-allowed;opacity:.65}',
    '.tw-spin{width:12px;height:12px;border:2px solid currentColor;border-right-color:transparent;border-radius:50%;animation:tw-spin .8s linear infinite}',
    '@keyframes tw-spin{to{transform:rotate(360deg)}}',
    '.tw-alert{display:flex;gap:10px;padding:12px 16px;margin-bottom:16px;border-radius:8px;border:1px solid #91caff;background:#e6f4ff}',
    '.tw-dark .tw-alert{border-color:#15325b;background:#111a2c}',
    '.tw-alert-icon{flex:none;width:18px;height:18px;margin-top:3px;border-radius:50%;background:#1677ff;color:#fff;font-size:12px;font-weight:700;line-height:18px;text-align:center}',
    '.tw-alert-title{font-weight:600;margin-bottom:2px}',
    '.tw-alert-text{color:var(--tw-text-2);font-size:14px}',
    '.tw-row{display:flex;gap:16px;align-items:flex-start}',
    '.tw-col-10{flex:0 0 calc((100% - 16px) * 10 / 24);max-width:calc((100% - 16px) * 10 / 24);display:flex;flex-direction:column;gap:16px;min-width:0}',
    '.tw-col-14{flex:0 0 calc((100% - 16px) * 14 / 24);max-width:calc((100% - 16px) * 14 / 24);display:flex;flex-direction:column;gap:16px;min-width:0}',
    '.tw-card{background:var(--tw-card);border:1px solid var(--tw-border);border-radius:8px;min-width:0}',
    '.tw-card-head{display:flex;align-items:center;justify-content:space-between;gap:12px;min-height:48px;padding:0 16px;border-bottom:1px solid var(--tw-border);font-weight:600}',
    '.tw-card-title{display:flex;align-items:center;gap:6px;min-width:0}',
    '.tw-card-extra{font-weight:400;font-size:13px;color:var(--tw-text-2)}',
    '.tw-card-body{padding:16px}',
    '.tw-required::before{content:"*";color:#ff4d4f;margin-right:4px}',
    '.tw-tip{position:relative;display:inline-flex;align-items:center;justify-content:center;width:16px;height:16px;border-radius:50%;border:1px solid var(--tw-text-2);color:var(--tw-text-2);font-size:11px;font-weight:600;line-height:1;cursor:help}',
    '.tw-tip:hover::after,.tw-tip:focus::after{content:attr(data-tip);position:absolute;left:50%;bottom:calc(100% + 8px);transform:translateX(-50%);z-index:10;width:max-content;max-width:260px;padding:6px 8px;border-radius:6px;background:rgba(0,0,0,.85);color:#fff;font-size:12px;font-weight:400;line-height:1.5;white-space:normal}',
    '.tw-color-row{display:flex;align-items:center;gap:8px}',
    '.tw-input,.tw-textarea{width:100%;padding:4px 11px;font:inherit;font-size:14px;line-height:1.5715;color:var(--tw-text);background:var(--tw-card);border:1px solid var(--tw-border);border-radius:6px;transition:border-color .2s}',
    '.tw-input{height:32px}',
    '.tw-input:hover,.tw-textarea:hover,.tw-input:focus,.tw-textarea:focus{border-color:var(--tw-primary);outline:none}',
    '.tw-input.tw-invalid{border-color:#ff4d4f}',
    '.tw-textarea{resize:vertical;font-family:SFMono-Regular,Consolas,"Liberation Mono",Menlo,monospace;font-size:13px}',
    '.tw-swatch-preview{flex:none;width:32px;height:32px;border-radius:6px;border:1px solid var(--tw-border)}',
    '.tw-field-error{margin-top:4px;color:#ff4d4f;font-size:13px}',
    '.tw-presets{display:flex;flex-wrap:wrap;align-items:center;gap:8px;margin-top:12px;font-size:14px;color:var(--tw-text-2)}',
    '.tw-preset{width:24px;height:24px;padding:0;border-radius:4px;border:2px solid transparent;cursor:pointer;transition:transform .15s}',
    '.tw-preset:hover{transform:scale(1.1)}',
    '.tw-preset.tw-active{border-color:var(--tw-text);transform:scale(1.15);box-shadow:0 0 0 2px var(--tw-card) inset}',
    '.tw-empty{padding:24px 0;text-align:center;color:var(--tw-text-2);font-size:14px}',
    '.tw-groups{display:flex;flex-direction:column;gap:12px}',
    '.tw-group{border:1px solid var(--tw-border);border-radius:8px}',
    '.tw-group-head{display:flex;align-items:center;justify-content:space-between;gap:8px;padding:8px 12px;border-bottom:1px solid var(--tw-border);background:var(--tw-fill);border-radius:8px 8px 0 0}',
    '.tw-group-check{display:flex;align-items:center;gap:8px;min-width:0;font-weight:600;cursor:pointer}',
    '.tw-group-check.tw-disabled{cursor:not-allowed;opacity:.65}',
    '.tw-group-name{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}',
    '.tw-count{flex:none;font-weight:400;font-size:13px;color:var(--tw-text-2)}',
    '.tw-group-extra{display:flex;align-items:center;gap:8px;flex:none}',
    '.tw-link{color:var(--tw-primary);text-decoration:none;font-size:13px}',
    '.tw-link:hover{text-decoration:underline}',
    '.tw-group-body{padding:12px}',
    '.tw-tiles{display:grid;grid-template-columns:repeat(2,minmax(0,1fr));gap:8px}',
    '.tw-tile{display:flex;align-items:center;gap:8px;min-width:0;padding:8px 10px;border:1px solid var(--tw-border);border-radius:6px;cursor:pointer;transition:border-color .2s,background .2s,color .2s}',
    '.tw-tile:hover{border-color:var(--tw-primary)}',
    '.tw-tile.tw-selected{border-color:var(--tw-primary);color:var(--tw-primary);background:color-mix(in srgb,var(--tw-primary) 8%,transparent)}',
    '.tw-tile.tw-selected .tw-tile-title{font-weight:600}',
    '.tw-tile-title{overflow:hidden;text-overflow:ellipsis;white-space:nowrap;font-size:14px}',
    '.tw-page input[type=checkbox]{flex:none;width:16px;height:16px;margin:0;accent-color:var(--tw-primary);cursor:inherit}',
    '.tw-messages{position:fixed;top:16px;left:0;right:0;z-index:1000;display:flex;flex-direction:column;align-items:center;gap:8px;pointer-events:none}',
    '.tw-message{display:flex;align-items:center;gap:8px;max-width:calc(100% - 32px);padding:9px 12px;border-radius:8px;background:#fff;color:rgba(0,0,0,.88);font-size:14px;box-shadow:0 6px 16px rgba(0,0,0,.08),0 3px 6px -4px rgba(0,0,0,.12),0 9px 28px 8px rgba(0,0,0,.05);pointer-events:auto;animation:tw-in .2s ease-out}',
    '.tw-dark .tw-message{background:#1f1f1f;color:#dfdfdf}',
    '.tw-message-icon{flex:none;width:16px;height:16px;border-radius:50%;color:#fff;font-size:11px;font-weight:700;line-height:16px;text-align:center}',
    '.tw-message-success .tw-message-icon{background:#52c41a}',
    '.tw-message-error .tw-message-icon{background:#ff4d4f}',
    '@keyframes tw-in{from{opacity:0;transform:translateY(-8px)}to{opacity:1;transform:none}}',
    '@media (max-width:991.98px){.tw-container{padding:16px}.tw-header{flex-direction:column;align-items:stretch}.tw-row{flex-direction:column;align-items:stretch}.tw-col-10,.tw-col-14{flex:1 1 auto;max-width:100%}}',
    '@media (max-width:575px){.tw-container{padding:12px}.tw-title{font-size:20px}.tw-actions{width:100%}.tw-actions .tw-btn{flex:1 1 0}.tw-tiles{grid-template-columns:minmax(0,1fr)}}'
  ].join('\n');

  // ---- small helpers --------------------------------------------------------

  // Trims every character up to U+0020 at both ends.
  function trim(text) {
    var start = 0;
    var end = text.length;
    while (start < end && text.charCodeAt(start) <= 32) start++;
    while (end > start && text.charCodeAt(end - 1) <= 32) end--;
    return text.substring(start, end);
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function svg(viewBox, paths) {
    var ns = 'http://www.w3.org/2000/svg';
    var root = document.createElementNS(ns, 'svg');
    root.setAttribute('viewBox', viewBox);
    root.setAttribute('fill', 'none');
    root.setAttribute('stroke', 'currentColor');
    root.setAttribute('stroke-width', '2');
    root.setAttribute('stroke-linecap', 'round');
    root.setAttribute('stroke-linejoin', 'round');
    root.setAttribute('aria-hidden', 'true');
    paths.forEach(function (d) {
      var path = document.createElementNS(ns, 'path');
      path.setAttribute('d', d);
      root.appendChild(path);
    });
    return root;
  }

  function tip(text) {
    var node = el('span', 'tw-tip', '?');
    node.setAttribute('data-tip', text);
    node.setAttribute('title', text);
    node.setAttribute('aria-label', text);
    node.setAttribute('tabindex', '0');
    return node;
  }

  function isNonEmptyText(value) {
    return typeof value === 'string' && value !== '';
  }

  // Only web addresses become links; anything else (a script address, say) is left out.
  function safeHref(url) {
    if (!isNonEmptyText(url)) return null;
    try {
      var parsed = new URL(url, document.baseURI);
      return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? parsed.href : null;
    } catch (e) {
      return null;
    }
  }

  function hasId(value) {
    return value !== undefined && value !== null;
  }

  function contains(list, id) {
    return list.indexOf(id) >= 0;
  }

  function without(list, id) {
    return list.filter(function (x) { return x !== id; });
  }

  // ---- requests ----------------------------------------------------------------

  // Resolves with the parsed answer; rejects when the request fails or the answer is
  // not JSON.
  function getJson(url) {
    return fetch(url, { credentials: 'same-origin', headers: { Accept: 'application/json' } })
      .then(function (response) { return response.text(); })
      .then(function (body) { return JSON.parse(body); });
  }

  // Resolves with the answer text (whatever its status); rejects when the request
  // itself fails.
  function postForm(url, fields) {
    var body = new URLSearchParams();
    fields.forEach(function (field) { body.append(field[0], field[1]); });
    return fetch(url, {
      method: 'POST',
      credentials: 'same-origin',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
      body: body.toString()
    }).then(function (response) { return response.text(); });
  }

  function parseEnvelope(text) {
    try {
      var value = JSON.parse(text);
      return value && typeof value === 'object' ? value : null;
    } catch (e) {
      return null;
    }
  }

  // ---- messages ----------------------------------------------------------------

  var messageBox = null;

  function showMessage(kind, text) {
    if (!messageBox) {
      messageBox = el('div', 'tw-messages');
      messageBox.setAttribute('aria-live', 'polite');
      document.body.appendChild(messageBox);
    }
    var message = el('div', 'tw-message tw-message-' + kind);
    message.setAttribute('role', kind === 'error' ? 'alert' : 'status');
    message.appendChild(el('span', 'tw-message-icon', kind === 'error' ? '!' : '✓'));
    message.appendChild(el('span', 'tw-message-text', text));
    messageBox.appendChild(message);
    setTimeout(function () {
      if (message.parentNode) message.parentNode.removeChild(message);
    }, 3000);
  }

  // ---- state ---------------------------------------------------------------------

  var state = {
    data: null,
    selectedTypes: [],
    selectedItems: [],
    form: { mainColor: '', styleGlobal: '' },
    colorError: false,
    refreshing: false,
    saving: false
  };
  var root = null;
  var view = {};

  function pageInfo() {
    return (state.data && state.data.data) || {};
  }

  function groups() {
    var config = pageInfo().config;
    return config && Array.isArray(config.groups) ? config.groups : [];
  }

  function shortName() {
    var plugin = pageInfo().plugin;
    return plugin ? plugin.shortName : undefined;
  }

  function takenOver(record) {
    var name = shortName();
    return hasId(record.arrange_plugin) && hasId(name) && record.arrange_plugin === name;
  }

  function allItemsSelected(items) {
    return items.length > 0 && items.every(function (item) {
      return hasId(item.id) && contains(state.selectedItems, item.id);
    });
  }

  function computeSelection() {
    var types = [];
    var items = [];
    groups().forEach(function (group) {
      if (hasId(group.id) && (group.selected === true || takenOver(group)) && !contains(types, group.id)) {
        types.push(group.id);
      }
      (Array.isArray(group.items) ? group.items : []).forEach(function (item) {
        if ((item.selected === true || takenOver(item)) && hasId(item.id) && !contains(items, item.id)) {
          items.push(item.id);
        }
      });
    });
    state.selectedTypes = types;
    state.selectedItems = items;
  }

  function setPageData(envelope, keepForm) {
    state.data = envelope;
    computeSelection();
    if (!keepForm) {
      var config = pageInfo().config || {};
      state.form.mainColor = typeof config.mainColor === 'string' ? config.mainColor : '';
      state.form.styleGlobal = typeof config.styleGlobal === 'string' ? config.styleGlobal : '';
    }
    render();
  }

  // ---- rendering -----------------------------------------------------------------

  function card(title, options) {
    var section = el('section', 'tw-card');
    var head = el('div', 'tw-card-head');
    var titleBox = el('div', 'tw-card-title');
    var titleText = el('span', options && options.required ? 'tw-required' : '', title);
    titleBox.appendChild(titleText);
    if (options && options.tip) titleBox.appendChild(tip(options.tip));
    head.appendChild(titleBox);
    var extra = el('div', 'tw-card-extra');
    head.appendChild(extra);
    var body = el('div', 'tw-card-body');
    section.appendChild(head);
    section.appendChild(body);
    return { section: section, body: body, extra: extra };
  }

  function button(text, className, onClick) {
    var node = el('button', 'tw-btn' + (className ? ' ' + className : ''));
    node.type = 'button';
    node.appendChild(el('span', 'tw-btn-text', text));
    node.addEventListener('click', onClick);
    return node;
  }

  function setBusy(node, busy) {
    node.disabled = busy;
    node.setAttribute('aria-busy', busy ? 'true' : 'false');
    var spinner = node.querySelector('.tw-spin');
    if (busy && !spinner) node.insertBefore(el('span', 'tw-spin'), node.firstChild);
    if (!busy && spinner) node.removeChild(spinner);
  }

  function renderHeader() {
    var header = el('header', 'tw-header');
    var brand = el('div', 'tw-brand');
    var badge = el('span', 'tw-badge');
    badge.appendChild(svg('0 0 24 24', ['M4 5h6a2 2 0 0 1 2 2v12a2 2 0 0 0-2-2H4z',
      'M20 5h-6a2 2 0 0 0-2 2v12a2 2 0 0 1 2-2h6z', 'M7 9h2M7 12h2M15 9h2M15 12h2']));
    brand.appendChild(badge);
    var plugin = pageInfo().plugin || {};
    brand.appendChild(el('h1', 'tw-title', typeof plugin.name === 'string' ? plugin.name : ''));
    header.appendChild(brand);
    var actions = el('div', 'tw-actions');
    view.refreshButton = button(TEXT.refresh, 'tw-refresh', function () { refresh(false); });
    view.saveButton = button(TEXT.save, 'tw-btn-primary tw-save', save);
    actions.appendChild(view.refreshButton);
    actions.appendChild(view.saveButton);
    header.appendChild(actions);
    return header;
  }

  function renderNotice() {
    var alert = el('div', 'tw-alert');
    alert.setAttribute('role', 'note');
    alert.appendChild(el('span', 'tw-alert-icon', 'i'));
    var text = el('div');
    text.appendChild(el('div', 'tw-alert-title', TEXT.noticeTitle));
    text.appendChild(el('div', 'tw-alert-text', TEXT.notice));
    alert.appendChild(text);
    return alert;
  }

  function renderColorCard() {
    var c = card(TEXT.colorCard, { required: true, tip: TEXT.colorTip });
    var row = el('div', 'tw-color-row');
    var input = el('input', 'tw-input tw-main-color');
    input.type = 'text';
    input.name = 'mainColor';
    input.value = state.form.mainColor;
    input.setAttribute('placeholder', TEXT.colorPlaceholder);
    input.setAttribute('aria-label', TEXT.colorCard);
    input.setAttribute('aria-required', 'true');
    input.addEventListener('input', function () {
      state.form.mainColor = input.value;
      state.colorError = input.value === '';
      updateColor();
    });
    view.colorInput = input;
    row.appendChild(input);
    view.colorPreview = el('span', 'tw-swatch-preview');
    view.colorPreview.setAttribute('aria-hidden', 'true');
    row.appendChild(view.colorPreview);
    c.body.appendChild(row);
    view.colorError = el('div', 'tw-field-error', TEXT.colorRequired);
    view.colorError.setAttribute('role', 'alert');
    c.body.appendChild(view.colorError);

    var presets = el('div', 'tw-presets');
    presets.appendChild(el('span', 'tw-presets-caption', TEXT.presets));
    view.presets = [];
    PRESETS.forEach(function (preset) {
      var swatch = el('button', 'tw-preset');
      swatch.type = 'button';
      swatch.style.backgroundColor = preset[0];
      swatch.setAttribute('title', preset[1]);
      swatch.setAttribute('aria-label', preset[1]);
      swatch.setAttribute('data-color', preset[0]);
      swatch.addEventListener('click', function () {
        state.form.mainColor = preset[0];
        state.colorError = false;
        input.value = preset[0];
        updateColor();
      });
      view.presets.push(swatch);
      presets.appendChild(swatch);
    });
    c.body.appendChild(presets);
    return c.section;
  }

  function renderStyleCard() {
    var c = card(TEXT.styleCard, { tip: TEXT.styleTip });
    var area = el('textarea', 'tw-textarea tw-style-global');
    area.name = 'styleGlobal';
    area.rows = 12;
    area.spellcheck = false;
    area.value = state.form.styleGlobal;
    area.setAttribute('placeholder', TEXT.stylePlaceholder);
    area.setAttribute('aria-label', TEXT.styleCard);
    area.addEventListener('input', function () { state.form.styleGlobal = area.value; });
    c.body.appendChild(area);
    return c.section;
  }

  function renderGroup(group) {
    var items = Array.isArray(group.items) ? group.items : [];
    var box = el('div', 'tw-group');
    box.setAttribute('data-alias', typeof group.alias === 'string' ? group.alias : '');
    var head = el('div', 'tw-group-head');
    var check = el('label', 'tw-group-check' + (hasId(group.id) ? '' : ' tw-disabled'));
    var checkbox = el('input', 'tw-group-checkbox');
    checkbox.type = 'checkbox';
    checkbox.disabled = !hasId(group.id);
    checkbox.addEventListener('change', function () {
      state.selectedTypes = checkbox.checked
        ? (contains(state.selectedTypes, group.id) ? state.selectedTypes : state.selectedTypes.concat([group.id]))
        : without(state.selectedTypes, group.id);
      updateSelection();
    });
    check.appendChild(checkbox);
    var name = typeof group.name === 'string' ? group.name : '';
    check.appendChild(el('span', 'tw-group-name', TEXT.groupPrefix + name));
    check.appendChild(el('span', 'tw-count', items.length + TEXT.countSuffix));
    head.appendChild(check);

    var extra = el('div', 'tw-group-extra');
    var href = safeHref(group.typeUrl);
    if (href) {
      var link = el('a', 'tw-link', TEXT.view);
      link.setAttribute('href', href);
      link.setAttribute('target', '_blank');
      link.setAttribute('rel', 'noopener noreferrer');
      extra.appendChild(link);
    }
    var toggle = null;
    if (items.length > 0) {
      toggle = button(TEXT.selectArticles, 'tw-btn-small tw-group-toggle', function () {
        var ids = items.map(function (item) { return item.id; }).filter(hasId);
        if (allItemsSelected(items)) {
          state.selectedItems = state.selectedItems.filter(function (id) { return !contains(ids, id); });
        } else {
          ids.forEach(function (id) {
            if (!contains(state.selectedItems, id)) state.selectedItems.push(id);
          });
        }
        updateSelection();
      });
      extra.appendChild(toggle);
    }
    head.appendChild(extra);
    box.appendChild(head);

    var body = el('div', 'tw-group-body');
    var tiles = [];
    if (items.length === 0) {
      body.appendChild(el('div', 'tw-empty', TEXT.noArticles));
    } else {
      var grid = el('div', 'tw-tiles');
      items.forEach(function (item) {
        var tile = el('label', 'tw-tile');
        var title = typeof item.title === 'string' ? item.title : '';
        var tileBox = el('input', 'tw-tile-checkbox');
        tileBox.type = 'checkbox';
        tileBox.disabled = !hasId(item.id);
        tileBox.addEventListener('change', function () {
          state.selectedItems = tileBox.checked
            ? (contains(state.selectedItems, item.id) ? state.selectedItems : state.selectedItems.concat([item.id]))
            : without(state.selectedItems, item.id);
          updateSelection();
        });
        tile.appendChild(tileBox);
        var titleNode = el('span', 'tw-tile-title', title);
        titleNode.setAttribute('title', title);
        tile.appendChild(titleNode);
        grid.appendChild(tile);
        tiles.push({ item: item, tile: tile, checkbox: tileBox });
      });
      body.appendChild(grid);
    }
    box.appendChild(body);
    return { group: group, items: items, checkbox: checkbox, toggle: toggle, tiles: tiles, node: box };
  }

  function renderArticlesCard() {
    var c = card(TEXT.articlesCard);
    view.counter = c.extra;
    view.counter.className += ' tw-counter';
    view.groups = [];
    var list = groups();
    if (list.length === 0) {
      c.body.appendChild(el('div', 'tw-empty', TEXT.noGroups));
    } else {
      var box = el('div', 'tw-groups');
      list.forEach(function (group) {
        var rendered = renderGroup(group);
        view.groups.push(rendered);
        box.appendChild(rendered.node);
      });
      c.body.appendChild(box);
    }
    return c.section;
  }

  function render() {
    var info = pageInfo();
    view = {};
    root.textContent = '';
    root.className = 'tw-page' + (info.dark === true ? ' tw-dark' : '');
    root.style.setProperty('--tw-primary', isNonEmptyText(info.colorPrimary) ? info.colorPrimary : DEFAULT_COLOR);
    var container = el('div', 'tw-container');
    container.appendChild(renderHeader());
    container.appendChild(renderNotice());
    var form = el('form', 'tw-row tw-form');
    form.setAttribute('novalidate', '');
    form.addEventListener('submit', function (event) { event.preventDefault(); });
    var left = el('div', 'tw-col-10');
    left.appendChild(renderColorCard());
    left.appendChild(renderStyleCard());
    var right = el('div', 'tw-col-14');
    right.appendChild(renderArticlesCard());
    form.appendChild(left);
    form.appendChild(right);
    container.appendChild(form);
    root.appendChild(container);
    updateColor();
    updateSelection();
    updateBusy();
  }

  function updateColor() {
    var value = state.form.mainColor;
    view.colorPreview.style.backgroundColor = '';
    view.colorPreview.style.backgroundColor = value === '' ? DEFAULT_COLOR : value;
    view.colorInput.classList.toggle('tw-invalid', state.colorError);
    view.colorInput.setAttribute('aria-invalid', state.colorError ? 'true' : 'false');
    view.colorError.hidden = !state.colorError;
    view.presets.forEach(function (swatch) {
      var active = swatch.getAttribute('data-color') === value;
      swatch.classList.toggle('tw-active', active);
      swatch.setAttribute('aria-pressed', active ? 'true' : 'false');
    });
  }

  function updateSelection() {
    view.counter.textContent = '已接管 ' + state.selectedTypes.length + ' 个目录，已选择 ' +
      state.selectedItems.length + ' 篇文章';
    view.groups.forEach(function (rendered) {
      rendered.checkbox.checked = hasId(rendered.group.id) && contains(state.selectedTypes, rendered.group.id);
      rendered.tiles.forEach(function (t) {
        var selected = hasId(t.item.id) && contains(state.selectedItems, t.item.id);
        t.checkbox.checked = selected;
        t.tile.classList.toggle('tw-selected', selected);
      });
      if (rendered.toggle) {
        rendered.toggle.querySelector('.tw-btn-text').textContent =
          allItemsSelected(rendered.items) ? TEXT.unselectArticles : TEXT.selectArticles;
      }
    });
  }

  function updateBusy() {
    if (!view.refreshButton) return;
    setBusy(view.refreshButton, state.refreshing);
    setBusy(view.saveButton, state.saving);
  }

  // ---- actions -------------------------------------------------------------------

  function refresh(silent) {
    state.refreshing = true;
    updateBusy();
    return getJson('json').then(function (envelope) {
      if (envelope && envelope.success === true) {
        setPageData(envelope, true);
        if (!silent) showMessage('success', TEXT.refreshed);
      } else {
        showMessage('error', envelope && isNonEmptyText(envelope.message) ? envelope.message : TEXT.loadFailed);
      }
    }, function () {
      showMessage('error', TEXT.loadFailed);
    }).then(function () {
      state.refreshing = false;
      updateBusy();
    });
  }

  function save() {
    if (state.saving) return;
    if (state.form.mainColor === '') {
      state.colorError = true;
      updateColor();
      showMessage('error', TEXT.checkInput);
      return;
    }
    var fields = [
      ['styleGlobal', state.form.styleGlobal],
      ['mainColor', state.form.mainColor === '' ? DEFAULT_COLOR : state.form.mainColor]
    ];
    state.selectedTypes.forEach(function (id) { fields.push(['type', String(id)]); });
    state.selectedItems.forEach(function (id) { fields.push(['item', String(id)]); });
    state.saving = true;
    updateBusy();
    postForm('update', fields).then(function (text) {
      var envelope = parseEnvelope(text);
      if (envelope && envelope.success === true) {
        showMessage('success', TEXT.saved);
        setTimeout(function () { refresh(true); }, 500);
      } else {
        showMessage('error', envelope && isNonEmptyText(envelope.message) ? envelope.message : TEXT.saveFailed);
      }
    }, function () {
      showMessage('error', TEXT.checkInput);
    }).then(function () {
      state.saving = false;
      updateBusy();
    });
  }

  // ---- start -----------------------------------------------------------------------

  function shellData() {
    var node = document.getElementById('pluginInfo');
    if (!node || !node.textContent) return null;
    var text = trim(node.textContent);
    if (text.length >= 3 && text.slice(0, 2) === '${' && text.slice(-1) === '}') return null;
    try {
      return JSON.parse(text);
    } catch (e) {
      return null;
    }
  }

  function show(envelope) {
    if (envelope && envelope.success === true) {
      setPageData(envelope, false);
    } else if (envelope && isNonEmptyText(envelope.message)) {
      // The page stays empty; say why.
      showMessage('error', envelope.message);
    }
  }

  function start() {
    var style = document.createElement('style');
    style.textContent = CSS;
    document.head.appendChild(style);
    root = document.getElementById('app');
    if (!root) return;
    var data = shellData();
    if (data) {
      show(data);
    } else {
      getJson('json').then(show, function () { /* the page stays empty */ });
    }
  }

  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start);
  } else {
    start();
  }
})();
