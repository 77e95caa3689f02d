// The issue keys and finding codes with their Chinese texts, and the helpers that
// turn an issue group into one line for the console.
//
//   sampleText(code)        the code's title; an unknown code is its own title
//   firstSample(issue)      its first text sample, else "<target> / <code title>" of
//                           its first detail (the title alone for a blank target)
//   issueDescription(issue) detail + " 示例：" + firstSample, or detail alone
//   issueStatus(issue)      "error" / "warning" by severity, else "normal"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pathscout/service/health_records.h"

namespace nivra::pathscout {

std::string sampleText(std::string_view code);
std::string firstSample(const HealthCheckIssue& issue);
std::string issueDescription(const HealthCheckIssue& issue);
std::string issueStatus(const HealthCheckIssue& issue);

// One issue group with all nine fields set; the catalogue's title and detail for
// the key (both empty for a key outside the catalogue).
HealthCheckIssue issue(const std::string& key, const std::string& severity, const std::string& impact,
                       int64_t count, std::vector<std::string> samples, std::vector<HealthCheckSample> details,
                       std::optional<std::string> actionRoute);
// The same with the given title and detail.
HealthCheckIssue issue(const std::string& key, const std::string& severity, const std::string& impact,
                       int64_t count, std::vector<std::string> samples, std::vector<HealthCheckSample> details,
                       std::optional<std::string> actionRoute, std::string title, std::string detail);

}  // namespace nivra::pathscout
