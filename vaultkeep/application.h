// The program's parts as the entry point hands them to the plug-in client.
#pragma once

#include <vector>

#include "session/plugin_parts.h"

namespace nivra::vaultkeep {

class Application {
 public:
  // [BackupController]
  static std::vector<ControllerClass> controllers();
  // BackupDbPlugin
  static PluginActionClass pluginAction();
  // [BackupCapabilityService, RestoreDrillCapabilityService]
  static std::vector<ServiceClass> services();
};

}  // namespace nivra::vaultkeep
