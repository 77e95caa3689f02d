/*
 * Collects findings' examples under a shared limit and groups values by a common text. Pages are
 * filed with addGroupedSample(), then addDuplicateSamples() reports the groups with several
 * values. The limit applies to examples only, so counts have to be kept apart from list sizes.
 */
#include "pathscout/common/samples.h"

#include "pathscout/common/values.h"

namespace nivra::pathscout {

namespace {
constexpr std::string_view kHome = "首页";
}

bool SampleSet::insert(std::string text) {
  if (!seen_.insert(text).second) return false;
  items_.push_back(std::move(text));
  return true;
}

// The reference holds only until another group is added, which may move the vector's contents.
std::vector<std::string>& GroupedSamples::group(const std::string& name) {
  // The size is the new group's index; for a known name emplace changes nothing.
  auto [it, added] = index_.emplace(name, groups_.size());
  if (added) groups_.emplace_back(name, std::vector<std::string>{});
  return groups_[it->second].second;
}

void addSample(SampleSet& set, std::string text) {
  if (set.size() < kMaxSamples && notBlank(text)) set.insert(std::move(text));
}

void addSample(std::vector<HealthCheckSample>& list, std::string_view code, std::string_view target) {
  if (list.size() < kMaxSamples) list.push_back(HealthCheckSample{std::string(code), std::string(target)});
}

void addSamples(std::vector<HealthCheckSample>& list, const std::vector<HealthCheckSample>& source) {
  for (const HealthCheckSample& s : source) {
    if (list.size() >= kMaxSamples) return;
    list.push_back(s);
  }
}

void addGroupedSample(GroupedSamples& groups, const std::string& group, std::string value) {
  groups.group(group).push_back(std::move(value));
}

int64_t addDuplicateSamples(const GroupedSamples& groups, std::string_view code,
                            std::vector<HealthCheckSample>& list) {
  int64_t shared = 0;
  for (const auto& [name, values] : groups.groups()) {
    if (values.size() < 2) continue;
    std::string joined;
    for (const std::string& v : values) {
      if (!joined.empty()) joined += ", ";
      joined += v;
    }
    addSample(list, code, joined);
    // Counted even when the list is full: seven shared titles give 7 but at most five examples.
    ++shared;
  }
  return shared;
}

bool hasHomeIssue(const std::vector<HealthCheckSample>& list) {
  for (const HealthCheckSample& s : list) {
    // The comma form matches joined targets such as "首页, /about".
    if (!notBlank(s.target) || s.target == kHome || s.target.rfind(std::string(kHome) + ",", 0) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace nivra::pathscout
