// The development host's start page: the programs with their addresses and views.
// It links only to pages that exist: a program's admin page when it answered, the
// public pages it answered, the host's views and its scheduler page; what changes
// something (restarting a program, running a capability) is a button posting a form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "protocol/json/json_record.h"
#include "testhost/devhost/dev_host.h"

namespace nivra::testhost::devhost {

// `blogLinks`: the sample blog's addresses and their labels.
std::string indexPageHtml(const std::vector<DevHost::ProgramView>& programs,
                          const std::vector<std::pair<std::string, std::string>>& blogLinks);
std::string escapeHtml(const std::string& text);

// One scheduled capability of a program as the host's scheduler holds it.
struct ScheduleRow {
  std::string shortName;
  std::string key;
  std::string label;
  json::Json schedule;  // the SCHEDULER_QUERY answer (SchedulerQueryResult)
};

// The host's scheduler page (/runtime-scheduler): every scheduled capability with
// its cron, zone and state, and a button that runs it now.
std::string schedulerPageHtml(const std::vector<ScheduleRow>& rows);

}  // namespace nivra::testhost::devhost
