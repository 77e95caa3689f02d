// The development host's start page: the programs with their addresses and views.
// It links only to pages that exist: a program's admin page when it answered, the
// public pages it answered, the host's views; what changes something (restarting a
// program, running a capability) is a button posting a form.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "testhost/devhost/dev_host.h"

namespace nivra::testhost::devhost {

// `blogLinks`: the sample blog's addresses and their labels.
std::string indexPageHtml(const std::vector<DevHost::ProgramView>& programs,
                          const std::vector<std::pair<std::string, std::string>>& blogLinks);
std::string escapeHtml(const std::string& text);

}  // namespace nivra::testhost::devhost
