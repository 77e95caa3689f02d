// Findings and their examples: a coded example (HealthCheckSample), the outcome of a
// simple inspection (IssueScanResult), and the helpers that keep at most five
// examples, group pages by a shared title and count the shared ones.
//
//   SampleSet failed;                       addSample(failed, url + " / " + reason);
//   std::vector<HealthCheckSample> details; addSample(details, "pageH1Missing", label);
//   GroupedSamples titles;                  addGroupedSample(titles, title, label);
//   seo.count += addDuplicateSamples(titles, "pageTitleDuplicate", details);
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "protocol/json/json_record.h"

namespace nivra::pathscout {

inline constexpr size_t kMaxSamples = 5;

// One coded example: the finding code and the page, article or path concerned
// (may be empty).
struct HealthCheckSample {
  std::string key;
  std::string target;
  bool operator==(const HealthCheckSample&) const = default;
};
NIVRA_RECORD(HealthCheckSample, key, target)
// How test failures show a sample: "(key, target)".
inline void PrintTo(const HealthCheckSample& s, std::ostream* os) { *os << "(" << s.key << ", " << s.target << ")"; }

// The outcome of a simple inspection: the number of findings and at most five texts.
struct IssueScanResult {
  int64_t count = 0;
  std::vector<std::string> samples;

  static IssueScanResult empty() { return IssueScanResult{}; }
  bool operator==(const IssueScanResult&) const = default;
};

// Texts in the order they were first added, each once.
class SampleSet {
 public:
  bool contains(const std::string& text) const { return seen_.count(text) != 0; }
  size_t size() const { return items_.size(); }
  const std::vector<std::string>& items() const { return items_; }
  // Adds the text when it is new; false when it was there already.
  bool insert(std::string text);

 private:
  std::vector<std::string> items_;
  std::unordered_set<std::string> seen_;
};

// Group texts (a title, a description, an alias) to the values filed under them, in
// the order the groups were first used.
class GroupedSamples {
 public:
  std::vector<std::string>& group(const std::string& name);
  const std::vector<std::pair<std::string, std::vector<std::string>>>& groups() const { return groups_; }

 private:
  std::vector<std::pair<std::string, std::vector<std::string>>> groups_;
  std::unordered_map<std::string, size_t> index_;
};

// Adds the text when the set holds fewer than five and the text is not blank.
void addSample(SampleSet& set, std::string text);
// Appends (code, target) when the list holds fewer than five.
void addSample(std::vector<HealthCheckSample>& list, std::string_view code, std::string_view target);
// Appends the source's samples in order until the list holds five.
void addSamples(std::vector<HealthCheckSample>& list, const std::vector<HealthCheckSample>& source);
// Files `value` under `group`, creating the group on its first use.
void addGroupedSample(GroupedSamples& groups, const std::string& group, std::string value);
// For every group (in order) holding two or more values: addSample(list, code, the
// values joined by ", "). Answers the number of such groups.
int64_t addDuplicateSamples(const GroupedSamples& groups, std::string_view code,
                            std::vector<HealthCheckSample>& list);
// A sample's target is blank, "首页", or starts with "首页,".
bool hasHomeIssue(const std::vector<HealthCheckSample>& list);

}  // namespace nivra::pathscout
