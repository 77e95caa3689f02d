// The development host's start page: the programs with their addresses and views.
#pragma once

#include <string>
#include <vector>

#include "testhost/devhost/dev_host.h"

namespace nivra::testhost::devhost {

std::string indexPageHtml(const std::vector<DevHost::ProgramView>& programs);
std::string escapeHtml(const std::string& text);

}  // namespace nivra::testhost::devhost
