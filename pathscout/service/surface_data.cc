/*
 * Turns an already loaded config, history and optional last result into one JSON object without
 * any I/O. surfaceData() fills the members common to both cases, then branches on whether a result
 * exists: either metricsOf() and surfaceItems() describe it, or idleMetrics() and a single
 * placeholder item stand in. The small builders metric(), action(), routeAction() and item() fix
 * the shape of the elements, so a change to one of them reaches all its users.
 */
#include "pathscout/service/surface_data.h"

#include "pathscout/common/values.h"
#include "pathscout/service/health_score.h"
#include "pathscout/service/issue_catalogue.h"
#include "session/base/display_format.h"

namespace nivra::pathscout {
namespace {

// Caps the items only. With eight issues the first five in list order are shown, while the metric
// and the description still say 8.
constexpr size_t kMaxItems = 5;

json::Json metricsOf(const HealthCheckResult& r, size_t records) {
  const size_t issues = r.issues ? r.issues->size() : 0;
  json::Json m = json::Json::array();
  m.push_back(metric("得分", std::to_string(r.score) + "/100"));
  m.push_back(metric("文章", std::to_string(r.publishedArticleCount) + "/" + std::to_string(r.articleCount)));
  // Pages fetched out of pages tried: 3 crawled and 1 failed read "3/4".
  m.push_back(metric("页面", std::to_string(r.crawledPageCount) + "/" +
                                 std::to_string(r.crawledPageCount + r.crawlFailedPageCount)));
  m.push_back(metric("问题", issues));
  m.push_back(metric("死链", r.brokenLinkCount));
  m.push_back(metric("SEO 缺失", r.seoIssueCount));
  m.push_back(metric("站点配置", r.siteConfigIssueCount));
  m.push_back(metric("公开输出", r.publicOutputIssueCount));
  m.push_back(metric("标准插件", r.standardDistributionIssueCount));
  m.push_back(metric("记录", records));
  // An absent label is passed as null, so metric() keeps the entry but leaves out its value, and
  // the number of metrics stays the same.
  m.push_back(metric("数据库", r.databaseFragmentLabel ? json::Json(*r.databaseFragmentLabel) : json::Json()));
  return m;
}

json::Json idleMetrics(size_t records) {
  json::Json m = json::Json::array();
  m.push_back(metric("状态", "未检查"));
  m.push_back(metric("扫描", "手动触发"));
  m.push_back(metric("记录", records));
  m.push_back(metric("范围", "页面抓取 / SEO / 文章资源 / 公开输出 / 数据库"));
  return m;
}

}  // namespace

json::Json metric(const std::string& label, json::Json value) {
  json::Json m = json::Json::object();
  m["label"] = label;
  // A value without content is left out, like an absent field.
  if (!value.is_null()) m["value"] = std::move(value);
  return m;
}

// Each inner pair starts with a string, so the nested braces build an object and not an array of
// arrays.
json::Json action(const std::string& label, const std::string& actionRef, const std::string& style) {
  return json::Json{{"label", label}, {"actionRef", actionRef}, {"style", style}};
}

json::Json routeAction(const std::string& label, const std::string& route) {
  json::Json a = action(label, "pathScout:route:" + route, "default");
  a["adminRoute"] = route;
  return a;
}

json::Json item(const std::string& id, const std::string& title, const std::string& description,
                const std::string& status, json::Json actions) {
  return json::Json{{"id", id}, {"title", title}, {"description", description}, {"status", status},
                    {"actions", std::move(actions)}};
}

// Maintenance is offered only when a result exists and allows it, giving five actions instead of
// four. Without a result the check button still comes first.
json::Json surfaceActions(const std::optional<HealthCheckResult>& result) {
  json::Json list = json::Json::array();
  list.push_back(action("立即检查", "pathScout:run", "primary"));
  if (result && result->canOptimizeDatabase) list.push_back(action("数据库维护", "pathScout:optimize", "default"));
  list.push_back(routeAction("文章管理", "/article"));
  list.push_back(routeAction("网站设置", "/website"));
  list.push_back(routeAction("robots", "/website/other"));
  return list;
}

json::Json surfaceItems(const HealthCheckResult& result) {
  json::Json items = json::Json::array();
  // An unset list and an empty one are treated alike, so the page gets a "healthy" item and not a
  // blank list.
  if (!result.issues || result.issues->empty()) {
    items.push_back(item("healthy", "当前未发现明显问题", "建议在批量导入内容、切换主题或清理附件后再次检查。",
                         "normal", json::Json::array()));
    return items;
  }
  for (const HealthCheckIssue& issue : *result.issues) {
    if (items.size() == kMaxItems) break;
    json::Json actions = json::Json::array();
    // Both conditions are needed: the key ties the button to the database issue, and the flag says
    // maintenance is possible. When a route exists too, this button precedes it.
    if (issue.key == "databaseFragment" && result.canOptimizeDatabase) {
      actions.push_back(action("执行维护", "pathScout:optimize", "primary"));
    }
    // The blank test guards the dereference, so an issue without a route simply gets no link.
    if (notBlank(issue.actionRoute)) actions.push_back(routeAction("前往处理", *issue.actionRoute));
    // Unset keys and titles become empty strings, so these members are strings in every item.
    items.push_back(item(issue.key.value_or(""), issue.title.value_or(""), issueDescription(issue),
                         issueStatus(issue), std::move(actions)));
  }
  return items;
}

json::Json surfaceData(const PathScoutConfig& config, const std::vector<HealthCheckRecord>& records,
                       const std::optional<HealthCheckResult>& result) {
  json::Json data = json::Json::object();
  data["version"] = "1.0";
  data["title"] = "pathscout";
  data["view"] = json::Json{{"label", "打开插件"}, {"view", "index"}, {"url", "index"}};
  data["config"] = json::toJson(config);
  data["actions"] = surfaceActions(result);
  data["records"] = json::toJson(records);
  if (result) {
    // This is the number of issue groups, matching the "问题" metric; an unset list reads as 0.
    const size_t issues = result->issues ? result->issues->size() : 0;
    data["result"] = json::toJson(*result);
    data["description"] =
        "上次检查 " + formatTime(result->checkedAt) + "，发现 " + std::to_string(issues) + " 类问题。";
    // The overall status is computed from the whole result, not from the items, which may have
    // been cut at five.
    data["status"] = status(*result);
    data["metrics"] = metricsOf(*result, records.size());
    data["items"] = surfaceItems(*result);
  } else {
    data["description"] = "尚未执行检查。控制台加载时不会自动扫描。";
    data["status"] = "normal";
    data["metrics"] = idleMetrics(records.size());
    // The explicit array() keeps this a list with one element, the same type that surfaceItems()
    // returns.
    data["items"] = json::Json::array({item("idle", "等待手动检查",
                                            "点击“立即检查”后才会抓取公开页面并分析基础 SEO 信息。", "normal",
                                            json::Json::array())});
  }
  return data;
}

}  // namespace nivra::pathscout
