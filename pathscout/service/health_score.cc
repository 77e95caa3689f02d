/*
 * Turns the findings of a check into a score, a status word and a list of suggestions. buildScore
 * works on bare counts and flags, status reads the finished result with its score and issues, and
 * suggestions maps issue keys through a fixed table. The functions keep no state, so they can be
 * called in any order once their input exists.
 */
#include "pathscout/service/health_score.h"

#include <algorithm>

#include "pathscout/common/values.h"

namespace nivra::pathscout {
namespace {

// Gives count times weight, limited to cap: 7 findings at weight 5 and cap 30 would be 35 and cost
// 30. The shortcut below relies on weights of at least 1, and it keeps the product small, as count
// is below cap when it is reached.
int64_t penalty(int64_t count, int64_t weight, int64_t cap) {
  if (count <= 0) return 0;
  // Counts are far below the point where count * weight could overflow, but a cap
  // reached by the count alone needs no product.
  if (count >= cap) return cap;
  return std::min(count * weight, cap);
}

struct SuggestionRule {
  const char* issueKey;  // a key ending in '*' matches every key with that prefix
  const char* suggestionKey;
  const char* route;  // nullptr: no route
};

// The first matching row wins, so a new wildcard row must not stand before a more specific key it
// also covers. An issue key without a row gives no suggestion.
constexpr SuggestionRule kRules[] = {
    {"brokenLinks", "repairBrokenLinks", "/article"},
    {"seoMissing", "completeSeo", "/article"},
    {"pageCrawlFailed", "reviewSiteHost", "/website/blog"},
    {"pageCrawlUnavailable", "reviewSiteHost", "/website/blog"},
    {"articleRoute", "repairArticleRoute", "/article"},
    {"staticSiteConfig", "reviewStaticSiteConfig", "/website/blog"},
    {"robotsPolicy", "reviewRobotsPolicy", "/website/other"},
    {"publicOutput", "reviewPublicOutputPlugins", "/plugin"},
    {"standardDistribution*", "reviewStandardDistributionPlugins", "/plugin"},
    {"databaseFragment", "databaseOptimize", nullptr},
    {"directoryWritable", "repairDirectoryWritable", "/system"},
};

// The star itself is cut off before comparing, so "standardDistribution*" matches
// "standardDistributionScheduleMissing". A key shorter than the prefix simply compares unequal.
bool matches(std::string_view rule, std::string_view key) {
  if (!rule.empty() && rule.back() == '*') return key.substr(0, rule.size() - 1) == rule.substr(0, rule.size() - 1);
  return key == rule;
}

// An absent key is treated as empty text, which matches no row and so gives no suggestion.
std::optional<HealthCheckSuggestion> suggestionFor(const HealthCheckIssue& issue) {
  const std::string key = issue.key.value_or("");
  for (const auto& rule : kRules) {
    if (!matches(rule.issueKey, key)) continue;
    HealthCheckSuggestion s{std::string(rule.suggestionKey), std::nullopt};
    if (rule.route) s.actionRoute = std::string(rule.route);
    // SEO findings about the site's own settings send the administrator there.
    if (key == "seoMissing" && notBlank(issue.actionRoute)) s.actionRoute = issue.actionRoute;
    return s;
  }
  return std::nullopt;
}

}  // namespace

// Example: 7 broken resources and 2 SEO findings give 100 - 30 - 6 = 64. With every penalty at its
// cap and a failed crawl, the sum is 88 - 130 = -42, which the last line lifts to 0.
int32_t buildScore(const ScoreInputs& in) {
  int64_t score = in.crawlFailed ? 88 : 100;
  score -= penalty(in.brokenLinks, 5, 30);
  score -= penalty(in.seo, 3, 25);
  score -= penalty(in.articleRoutes, 5, 15);
  score -= penalty(in.staticSiteConfig, 6, 12);
  score -= penalty(in.publicOutputAndRobots, 2, 8);
  score -= penalty(in.distributionWarnings, 3, 10);
  if (in.databaseNeedsMaintenance) score -= 10;
  if (in.directoryFailed) score -= 20;
  return static_cast<int32_t>(std::max<int64_t>(score, 0));
}

// Severity is looked at before the score, so one error issue outweighs a high score. An absent
// severity equals no text and is passed over.
std::string status(const HealthCheckResult& result) {
  const bool hasIssues = result.issues && !result.issues->empty();
  if (hasIssues) {
    for (const auto& issue : *result.issues) {
      if (issue.severity == "error") return "error";
    }
  }
  if (result.score < 60) return "error";
  if (result.score < 85) return "warning";
  // A score of 85 or more is still a warning when issues remain, even if they are only
  // informational.
  return hasIssues ? "warning" : "normal";
}

std::vector<HealthCheckSuggestion> suggestions(const std::vector<HealthCheckIssue>& issues) {
  std::vector<HealthCheckSuggestion> out;
  for (const auto& issue : issues) {
    if (auto s = suggestionFor(issue)) out.push_back(std::move(*s));
  }
  // Also reached when there are issues but none of their keys has a rule.
  if (out.empty()) out.push_back(HealthCheckSuggestion{std::string("healthy"), std::nullopt});
  return out;
}

}  // namespace nivra::pathscout
