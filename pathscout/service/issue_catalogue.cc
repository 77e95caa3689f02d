/*
 * Two constant tables supply the Chinese wording, one for single finding codes and one for issue
 * groups, and both are searched from top to bottom. The shorter issue() looks up the texts of its
 * group and passes them to the longer one, which fills the record. For display, issueDescription()
 * asks firstSample() for an example, which in turn uses sampleText() when it has only a code. No
 * function changes shared state, so they can be called in any order.
 */
#include "pathscout/service/issue_catalogue.h"

#include <utility>

#include "pathscout/common/values.h"

namespace nivra::pathscout {
namespace {

// Codes are compared exactly, case included, and the first match wins, so a second row for the
// same code would have no effect. A code without a row is not an error: its raw text is shown
// instead of a title.
constexpr std::pair<std::string_view, std::string_view> kCodeTitles[] = {
    {"websiteSeoTitleMissing", "站点标题缺失"},
    {"websiteSeoDescriptionMissing", "站点描述缺失"},
    {"websiteSeoKeywordsMissing", "站点关键词缺失"},
    {"pageTitleMissing", "页面 title 缺失"},
    {"pageTitleTooShort", "页面 title 过短"},
    {"pageTitleTooLong", "页面 title 过长"},
    {"pageDescriptionMissing", "meta description 缺失"},
    {"pageDescriptionTooShort", "meta description 过短"},
    {"pageDescriptionTooLong", "meta description 过长"},
    {"pageCanonicalMissing", "canonical 缺失"},
    {"pageCanonicalNotAbsolute", "canonical 不是完整 URL"},
    {"pageH1Missing", "H1 缺失"},
    {"pageH1Multiple", "H1 过多"},
    {"pageNoIndex", "页面声明 noindex"},
    {"pageViewportMissing", "viewport 缺失"},
    {"pageHtmlLangMissing", "html lang 缺失"},
    {"pageTitleDuplicate", "页面 title 重复"},
    {"pageDescriptionDuplicate", "meta description 重复"},
    {"articleSeoDigestMissing", "文章摘要缺失"},
    {"articleSeoKeywordsMissing", "文章关键词缺失"},
    {"articleAliasMissing", "文章别名为空"},
    {"articleAliasDuplicate", "文章别名重复"},
    {"articleAliasNumericCollision", "文章别名与数字 ID 冲突"},
    {"staticSiteHostMissing", "静态化开启但主页地址为空"},
    {"staticSiteHostInvalid", "主页地址不是完整 HTTP/HTTPS 地址"},
    {"robotsSitemapMissing", "robots.txt 缺少 Sitemap"},
    {"robotsAdminDisallowMissing", "robots.txt 未保护后台路径"},
    {"publicOutputMissing", "公开输出文件缺失"},
    {"standardDistributionScheduleMissing", "标准分发插件调度缺失"},
    {"standardDistributionScheduleInactive", "标准分发插件调度停用"},
    {"standardDistributionRecentRunMissing", "标准分发插件缺少最近运行记录"},
    {"standardDistributionRuntimeUnavailable", "标准分发插件运行态不可查询"},
};

// Two rows of kGroupTexts share this text, so it has to be declared ahead of that table.
constexpr const char* kCrawlDetail = "页面级 SEO 检查需要抓取公开页面，失败时请确认主页地址和站点访问状态。";

// The views in the table refer to string literals, which last as long as the program, so no row
// owns memory.
struct GroupText {
  std::string_view key;
  std::string_view title;
  std::string_view detail;
};

constexpr GroupText kGroupTexts[] = {
    {"brokenLinks", "存在本地资源死链", "部分文章引用了已经不存在的本地文件或附件。"},
    {"seoMissing", "页面 SEO 基础信号异常",
     "公开页面的 title、meta description、canonical、H1、viewport、html lang、索引策略或重复元信息需要复查。"},
    {"pageCrawlUnavailable", "公开页面无法抓取", kCrawlDetail},
    {"pageCrawlFailed", "部分页面抓取失败", kCrawlDetail},
    {"articleRoute", "文章访问地址异常", "部分文章别名为空、重复或与数字 ID 冲突，可能影响公开访问和跳转。"},
    {"staticSiteConfig", "静态站点配置异常",
     "静态化开启时需要可公开访问的主页地址，地址格式异常会影响静态页面链接生成。"},
    {"robotsPolicy", "robots.txt 建议复查", "robots.txt 未声明 Sitemap 或没有明确保护后台路径。"},
    {"publicOutput", "公开分发文件建议复查", "已发布文章存在，但本地未发现常见 RSS 或 Sitemap 输出文件。"},
    {"databaseFragment", "建议执行数据库维护", "当前数据库存在可回收空间或统计信息维护需求。"},
    {"directoryWritable", "目录写入权限异常", "静态目录或插件临时目录无法正常创建、写入或删除文件。"},
};

}  // namespace

std::string sampleText(std::string_view code) {
  for (const auto& [c, title] : kCodeTitles) {
    if (c == code) return std::string(title);
  }
  return std::string(code);
}

// A text sample wins over a detail even when it is blank, since only the list's emptiness is
// tested. A detail with target "/a" and key "pageH1Missing" gives "/a / H1 缺失".
std::string firstSample(const HealthCheckIssue& issue) {
  if (!issue.samples.empty()) return issue.samples.front();
  if (issue.sampleDetails.empty()) return "";
  const HealthCheckSample& first = issue.sampleDetails.front();
  if (notBlank(first.target)) return first.target + " / " + sampleText(first.key);
  return sampleText(first.key);
}

std::string issueDescription(const HealthCheckIssue& issue) {
  std::string sample = firstSample(issue);
  std::string detail = issue.detail.value_or("");
  if (notBlank(sample)) return detail + " 示例：" + sample;
  return detail;
}

// The comparison is exact, so any other severity, "Error" with a capital included, ends up as
// "normal".
std::string issueStatus(const HealthCheckIssue& issue) {
  if (issue.severity == "error") return "error";
  if (issue.severity == "warning") return "warning";
  return "normal";
}

HealthCheckIssue issue(const std::string& key, const std::string& severity, const std::string& impact,
                       int64_t count, std::vector<std::string> samples, std::vector<HealthCheckSample> details,
                       std::optional<std::string> actionRoute) {
  std::string title, detail;
  // The loop goes on after a match, so the last of two rows with one key would count here, unlike
  // in sampleText(). The keys are distinct, which keeps the order of rows irrelevant.
  for (const auto& text : kGroupTexts) {
    if (text.key == key) {
      title = text.title;
      detail = text.detail;
    }
  }
  // The two extra arguments select the other overload, so this is not a recursion.
  return issue(key, severity, impact, count, std::move(samples), std::move(details), std::move(actionRoute),
               std::move(title), std::move(detail));
}

// The count is stored as given and is not checked against the number of samples or details. The
// lists and texts arrive by value and are moved into the record.
HealthCheckIssue issue(const std::string& key, const std::string& severity, const std::string& impact,
                       int64_t count, std::vector<std::string> samples, std::vector<HealthCheckSample> details,
                       std::optional<std::string> actionRoute, std::string title, std::string detail) {
  HealthCheckIssue out;
  out.key = key;
  out.severity = severity;
  out.impact = impact;
  out.count = count;
  out.samples = std::move(samples);
  out.sampleDetails = std::move(details);
  out.actionRoute = std::move(actionRoute);
  out.title = std::move(title);
  out.detail = std::move(detail);
  return out;
}

}  // namespace nivra::pathscout
