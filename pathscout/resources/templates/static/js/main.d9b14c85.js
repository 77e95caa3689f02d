// pathscout's admin page: plain script and style, nothing fetched from elsewhere.
// Reads the page data from #pluginInfo (else GET "json"), shows the stored result,
// runs the three operations through "surfaceAction" and asks the host's console to
// open admin routes. Every text from the program is set as text, never as markup.
(function () {
  "use strict";

  var CSS = [
    ".ps-page{min-height:100vh;box-sizing:border-box}",
    ".ps-page.ps-dark{background:#141414;color:#dfdfdf}",
    ".ps-wrap{max-width:1180px;margin:0 auto;padding:20px;box-sizing:border-box}",
    ".ps-header{display:flex;justify-content:space-between;align-items:center;gap:12px;margin-bottom:16px}",
    ".ps-title{font-size:24px;font-weight:650;margin:0}",
    ".ps-subtitle{margin:4px 0 0;opacity:.7}",
    ".ps-buttons{display:flex;gap:8px}",
    ".ps-btn{border:1px solid #d9d9d9;background:#fff;color:#1f1f1f;border-radius:6px;padding:6px 15px;font:inherit;cursor:pointer}",
    ".ps-dark .ps-btn{background:#1f1f1f;color:#dfdfdf;border-color:#424242}",
    ".ps-btn.ps-primary{background:var(--ps-primary);border-color:var(--ps-primary);color:#fff}",
    ".ps-btn[disabled]{opacity:.6;cursor:progress}",
    ".ps-link{background:none;border:none;color:var(--ps-primary);cursor:pointer;padding:0;font:inherit}",
    ".ps-stats{display:grid;grid-template-columns:repeat(4,1fr);gap:12px;margin-bottom:16px}",
    ".ps-card{border:1px solid #f0f0f0;border-radius:8px;padding:16px;background:#fff;box-sizing:border-box;min-width:0}",
    ".ps-dark .ps-card{background:#1f1f1f;border-color:#303030}",
    ".ps-card h2{font-size:16px;margin:0 0 12px}",
    ".ps-stat-title{opacity:.7;font-size:14px}",
    ".ps-stat-value{font-size:24px}",
    ".ps-notice{border-radius:8px;padding:12px 16px;margin-bottom:16px;border:1px solid}",
    ".ps-notice-success{background:#f6ffed;border-color:#b7eb8f}",
    ".ps-notice-warning{background:#fffbe6;border-color:#ffe58f}",
    ".ps-notice-error{background:#fff2f0;border-color:#ffccc7}",
    ".ps-notice-info{background:#e6f4ff;border-color:#91caff}",
    ".ps-dark .ps-notice{background:#1f1f1f;border-color:#424242}",
    ".ps-notice-message{font-weight:600}",
    ".ps-notice-description{white-space:pre-line}",
    ".ps-columns{display:grid;grid-template-columns:1.4fr minmax(320px,.8fr);gap:16px}",
    ".ps-side{display:flex;flex-direction:column;gap:16px;min-width:0}",
    ".ps-entry{border-bottom:1px solid #f0f0f0;padding:10px 0}",
    ".ps-dark .ps-entry{border-color:#303030}",
    ".ps-entry:last-child{border-bottom:none}",
    ".ps-entry-head{display:flex;justify-content:space-between;gap:8px;align-items:center}",
    ".ps-entry-title{font-weight:600}",
    ".ps-line{font-size:14px;opacity:.85;overflow:hidden;text-overflow:ellipsis;white-space:nowrap}",
    ".ps-tag{border-radius:4px;padding:0 7px;font-size:12px;border:1px solid;white-space:nowrap}",
    ".ps-tag-error{color:#ff4d4f;border-color:#ffa39e}",
    ".ps-tag-warning{color:#faad14;border-color:#ffe58f}",
    ".ps-tag-processing{color:#1677ff;border-color:#91caff}",
    ".ps-empty{opacity:.6;text-align:center;padding:16px 0}",
    ".ps-form label{display:block;margin-bottom:10px;font-size:14px}",
    ".ps-form input[type=number],.ps-form input[type=text],.ps-form textarea{display:block;width:100%;box-sizing:border-box;margin-top:4px;padding:4px 8px;font:inherit;border:1px solid #d9d9d9;border-radius:6px;background:inherit;color:inherit}",
    ".ps-switch{display:flex!important;align-items:center;gap:8px}",
    ".ps-wide{width:100%}",
    ".ps-message{position:fixed;top:12px;left:50%;transform:translateX(-50%);padding:8px 16px;border-radius:8px;background:#fff;box-shadow:0 6px 16px rgba(0,0,0,.12);z-index:10}",
    ".ps-dark .ps-message{background:#262626}",
    ".ps-message-error{color:#ff4d4f}",
    ".ps-message-success{color:#52c41a}",
    "@media (max-width:960px){.ps-columns{grid-template-columns:1fr}}",
    "@media (max-width:720px){.ps-header{flex-direction:column;align-items:stretch}.ps-buttons .ps-btn{flex:1}.ps-stats{grid-template-columns:repeat(2,1fr)}}",
    "@media (max-width:575px){.ps-wrap{padding:12px}}",
    "@media (max-width:400px){.ps-stats{grid-template-columns:1fr}}"
  ].join("\n");

  var CODE_TITLES = {
    websiteSeoTitleMissing: "站点标题缺失", websiteSeoDescriptionMissing: "站点描述缺失",
    websiteSeoKeywordsMissing: "站点关键词缺失", pageTitleMissing: "页面 title 缺失",
    pageTitleTooShort: "页面 title 过短", pageTitleTooLong: "页面 title 过长",
    pageDescriptionMissing: "meta description 缺失", pageDescriptionTooShort: "meta description 过短",
    pageDescriptionTooLong: "meta description 过长", pageCanonicalMissing: "canonical 缺失",
    pageCanonicalNotAbsolute: "canonical 不是完整 URL", pageH1Missing: "H1 缺失", pageH1Multiple: "H1 过多",
    pageNoIndex: "页面声明 noindex", pageViewportMissing: "viewport 缺失", pageHtmlLangMissing: "html lang 缺失",
    pageTitleDuplicate: "页面 title 重复", pageDescriptionDuplicate: "meta description 重复",
    articleSeoDigestMissing: "文章摘要缺失", articleSeoKeywordsMissing: "文章关键词缺失"
  };
  var IMPACTS = { availability: "可用性", publish: "发布", search: "搜索", performance: "性能", general: "常规" };
  var REASONS = {
    remoteWebApi: "WebAPI / D1 数据源不支持插件直接维护数据库",
    unsupportedEngine: "当前数据库类型不支持插件自动维护",
    unavailable: "当前无法读取数据库连接信息"
  };

  var state = { data: null, surface: null, busy: { loading: false, optimizing: false, saving: false } };
  var root = null;

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function formatTime(ms) {
    if (ms === undefined || ms === null || ms === "") return "-";
    var d = new Date(Number(ms));
    if (isNaN(d.getTime())) return "-";
    return d.toLocaleString(undefined, { year: "numeric", month: "2-digit", day: "2-digit", hour: "2-digit", minute: "2-digit" });
  }

  function navigate(route) {
    if (!route) return;
    window.parent.postMessage({ source: "nivra-plugin", type: "nivra-admin:navigate", route: route }, "*");
  }

  function showMessage(kind, text) {
    var m = el("div", "ps-message ps-message-" + kind, text);
    m.setAttribute("role", kind === "error" ? "alert" : "status");
    (root || document.body).appendChild(m);
    setTimeout(function () { if (m.parentNode) m.parentNode.removeChild(m); }, 3000);
  }

  function envelope(response) {
    return response.json().then(function (body) {
      if (!body || body.success !== true) throw new Error((body && body.message) || "操作失败");
      return body.data;
    });
  }

  function postAction(fields) {
    var form = new URLSearchParams();
    Object.keys(fields).forEach(function (k) { form.append(k, fields[k]); });
    return fetch("surfaceAction", {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded;charset=UTF-8" },
      body: form.toString()
    }).then(envelope);
  }

  function operation(flag, request, okText, failText) {
    state.busy[flag] = true;
    render();
    return request().then(function (data) {
      state.surface = data.surface;
      if (okText !== null) showMessage("success", (data && data.message) || okText);
    }, function (error) {
      showMessage("error", (error && error.message) || failText);
    }).then(function () {
      state.busy[flag] = false;
      render();
    });
  }

  function refresh() {
    state.busy.loading = true;
    render();
    fetch("surface").then(envelope).then(function (data) { state.surface = data; }, function (error) {
      showMessage("error", (error && error.message) || "加载失败");
    }).then(function () { state.busy.loading = false; render(); });
  }

  function runCheck() {
    operation("loading", function () { return postAction({ actionRef: "pathScout:run" }); }, "检查完成", "检查失败");
  }

  function optimize() {
    operation("optimizing", function () { return postAction({ actionRef: "pathScout:optimize" }); }, "数据库维护完成", "数据库维护失败");
  }

  function saveSettings(form) {
    if (!form.reportValidity()) return;
    var values = {
      maxPages: Number(form.elements.maxPages.value),
      timeoutSeconds: Number(form.elements.timeoutSeconds.value),
      userAgent: form.elements.userAgent.value,
      extraPaths: form.elements.extraPaths.value,
      requireCanonical: form.elements.requireCanonical.checked,
      requireH1: form.elements.requireH1.checked,
      checkDuplicateMeta: form.elements.checkDuplicateMeta.checked,
      checkLengthGuidance: form.elements.checkLengthGuidance.checked
    };
    operation("saving", function () {
      return postAction({ actionRef: "pathScout:settings", values: JSON.stringify(values) });
    }, "已保存", "保存失败");
  }

  function button(text, cls, busy, onClick) {
    var b = el("button", "ps-btn" + (cls ? " " + cls : ""), busy ? text + "…" : text);
    b.type = "button";
    if (busy) { b.disabled = true; b.setAttribute("aria-busy", "true"); }
    b.addEventListener("click", onClick);
    return b;
  }

  function card(title, cls) {
    var c = el("section", "ps-card" + (cls ? " " + cls : ""));
    c.appendChild(el("h2", null, title));
    return c;
  }

  function header(result) {
    var h = el("header", "ps-header");
    var titles = el("div");
    titles.appendChild(el("h1", "ps-title", "pathscout"));
    titles.appendChild(el("p", "ps-subtitle", "检查公开页面、文章资源、SEO、生成文件、数据库和目录权限"));
    h.appendChild(titles);
    var buttons = el("div", "ps-buttons");
    buttons.appendChild(button("刷新", "ps-refresh", false, refresh));
    buttons.appendChild(button("立即检查", "ps-primary ps-run", state.busy.loading, runCheck));
    if (result && result.canOptimizeDatabase === true) {
      buttons.appendChild(button("数据库维护", "ps-optimize", state.busy.optimizing, optimize));
    }
    h.appendChild(buttons);
    return h;
  }

  function stats(result) {
    var r = result || {};
    var s = el("div", "ps-stats");
    [["得分", (r.score !== undefined ? r.score : 100) + " / 100"], ["失效资源", r.brokenLinkCount || 0],
     ["SEO 问题", r.seoIssueCount || 0], ["已抓取页面", r.crawledPageCount || 0]].forEach(function (pair) {
      var c = el("div", "ps-card ps-stat");
      c.appendChild(el("div", "ps-stat-title", pair[0]));
      c.appendChild(el("div", "ps-stat-value", pair[1]));
      s.appendChild(c);
    });
    return s;
  }

  function notice(result) {
    var type, message, description;
    if (result) {
      type = result.score >= 85 ? "success" : result.score >= 60 ? "warning" : "error";
      message = "数据库: " + (result.databaseEngine || "-");
      description = "最近检查: " + formatTime(result.checkedAt);
      var reason = REASONS[result.databaseOptimizeUnsupportedReason];
      if (reason) description += "\n" + reason;
    } else {
      type = "info";
      message = "尚未执行检查";
      description = "点击“立即检查”后才会抓取公开页面并生成站点健康报告";
    }
    var n = el("div", "ps-notice ps-notice-" + type);
    n.setAttribute("data-type", type);
    n.appendChild(el("div", "ps-notice-message", message));
    n.appendChild(el("div", "ps-notice-description", description));
    return n;
  }

  function issueEntry(issue) {
    var e = el("div", "ps-entry ps-issue");
    var head = el("div", "ps-entry-head");
    head.appendChild(el("span", "ps-entry-title", issue.title || issue.key));
    var tagKind = issue.severity === "error" ? "error" : issue.severity === "warning" ? "warning" : "processing";
    head.appendChild(el("span", "ps-tag ps-tag-" + tagKind,
      issue.key === "databaseFragment" ? (state.surface.result.databaseFragmentLabel || "") : issue.count));
    e.appendChild(head);
    if (issue.detail) e.appendChild(el("div", "ps-line", issue.detail));
    if (issue.impact) e.appendChild(el("div", "ps-line", "影响: " + (IMPACTS[issue.impact] || issue.impact)));
    (issue.sampleDetails || []).forEach(function (d) {
      var title = CODE_TITLES[d.key] || d.key;
      e.appendChild(el("div", "ps-line ps-sample", d.target ? d.target + " · " + title : title));
    });
    (issue.samples || []).forEach(function (text) {
      var line = el("div", "ps-line ps-sample", text);
      line.title = text;
      e.appendChild(line);
    });
    if (issue.actionRoute) {
      var go = el("button", "ps-link ps-go", "前往处理");
      go.type = "button";
      go.addEventListener("click", function () { navigate(issue.actionRoute); });
      e.appendChild(go);
    }
    return e;
  }

  function issuesCard(result) {
    var c = card("健康检查", "ps-issues");
    if (result && result.issues && result.issues.length) {
      result.issues.forEach(function (issue) { c.appendChild(issueEntry(issue)); });
    } else {
      c.appendChild(el("div", "ps-empty", result ? "当前未发现明显问题" : "暂无检查结果"));
    }
    return c;
  }

  function field(form, label, input) {
    var l = el("label", null, label);
    l.appendChild(input);
    form.appendChild(l);
  }

  function settingsCard(config) {
    var c = card("检查设置", "ps-settings");
    var form = el("form", "ps-form");
    form.noValidate = false;
    var cfg = config || {};
    function number(name, min, max) {
      var i = el("input");
      i.type = "number"; i.name = name; i.min = min; i.max = max; i.required = true;
      i.value = cfg[name] !== undefined ? cfg[name] : "";
      return i;
    }
    field(form, "页面上限", number("maxPages", 1, 50));
    field(form, "超时秒数", number("timeoutSeconds", 3, 30));
    var ua = el("input");
    ua.type = "text"; ua.name = "userAgent"; ua.maxLength = 120; ua.value = cfg.userAgent || "";
    field(form, "User-Agent", ua);
    var paths = el("textarea");
    paths.name = "extraPaths"; paths.rows = 3; paths.placeholder = "/about\n/archive"; paths.value = cfg.extraPaths || "";
    field(form, "额外路径", paths);
    [["requireCanonical", "检查 canonical"], ["requireH1", "检查 H1"],
     ["checkDuplicateMeta", "检查重复 title/description"], ["checkLengthGuidance", "检查标题和描述长度"]].forEach(function (p) {
      var l = el("label", "ps-switch");
      var box = el("input");
      box.type = "checkbox"; box.name = p[0]; box.setAttribute("role", "switch"); box.checked = cfg[p[0]] !== false;
      l.appendChild(box);
      l.appendChild(el("span", null, p[1]));
      form.appendChild(l);
    });
    var save = button("保存设置", "ps-primary ps-wide ps-save", state.busy.saving, function () { saveSettings(form); });
    form.appendChild(save);
    form.addEventListener("submit", function (event) { event.preventDefault(); saveSettings(form); });
    c.appendChild(form);
    return c;
  }

  function suggestionsCard(result) {
    var c = card("建议", "ps-suggestions");
    if (result && result.suggestions && result.suggestions.length) {
      result.suggestions.forEach(function (s) {
        var e = el("div", "ps-entry ps-suggestion");
        var head = el("div", "ps-entry-head");
        head.appendChild(el("span", "ps-entry-title", s.key));
        if (s.actionRoute) {
          var go = el("button", "ps-link ps-go", "前往");
          go.type = "button";
          go.addEventListener("click", function () { navigate(s.actionRoute); });
          head.appendChild(go);
        }
        e.appendChild(head);
        if (s.actionRoute) e.appendChild(el("div", "ps-line", s.actionRoute));
        c.appendChild(e);
      });
    } else {
      c.appendChild(el("div", "ps-empty", "暂无建议"));
    }
    return c;
  }

  function recordsCard(records) {
    var c = card("最近记录", "ps-records");
    if (records && records.length) {
      records.forEach(function (r) {
        var e = el("div", "ps-entry ps-record");
        var head = el("div", "ps-entry-head");
        head.appendChild(el("span", "ps-entry-title", (r.score || 0) + "/100"));
        head.appendChild(el("span", "ps-tag ps-tag-processing", (r.issueCount || 0) + " 类问题"));
        e.appendChild(head);
        var crawled = r.crawledPageCount || 0, failed = r.crawlFailedPageCount || 0;
        e.appendChild(el("div", "ps-line", "页面 " + crawled + "/" + (crawled + failed) + " · 文章 " +
          (r.publishedArticleCount || 0) + "/" + (r.articleCount || 0) + " · " + formatTime(r.checkedAt)));
        c.appendChild(e);
      });
    } else {
      c.appendChild(el("div", "ps-empty", "暂无检查记录"));
    }
    return c;
  }

  function render() {
    if (!root || !state.surface) return;
    var surface = state.surface;
    var result = surface.result;
    var wrap = el("div", "ps-wrap");
    wrap.appendChild(header(result));
    wrap.appendChild(stats(result));
    wrap.appendChild(notice(result));
    var columns = el("div", "ps-columns");
    columns.appendChild(issuesCard(result));
    var side = el("div", "ps-side");
    side.appendChild(settingsCard(surface.config));
    side.appendChild(suggestionsCard(result));
    side.appendChild(recordsCard(surface.records));
    columns.appendChild(side);
    wrap.appendChild(columns);
    var old = root.querySelector(".ps-wrap");
    if (old) root.replaceChild(wrap, old); else root.appendChild(wrap);
  }

  function start(data) {
    if (!data || data.success !== true) return;
    state.data = data;
    state.surface = (data.data && data.data.surface) || {};
    var app = document.getElementById("app");
    root = el("div", "ps-page" + (data.data && data.data.dark === true ? " ps-dark" : ""));
    if (data.data && data.data.adminColorPrimary) root.style.setProperty("--ps-primary", data.data.adminColorPrimary);
    else root.style.setProperty("--ps-primary", "#1677ff");
    app.appendChild(root);
    render();
  }

  function boot() {
    var style = document.createElement("style");
    style.textContent = CSS;
    document.head.appendChild(style);
    var info = document.getElementById("pluginInfo");
    var text = info ? info.textContent : "";
    var data = null;
    if (text) {
      try { data = JSON.parse(text); } catch (e) { data = null; }
    }
    if (data) { start(data); return; }
    fetch("json").then(function (r) { return r.json(); }).then(start, function () {});
  }

  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", boot);
  else boot();
})();
