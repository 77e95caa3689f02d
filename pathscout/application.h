// The program's parts as the entry point hands them to the plug-in client. The
// program declares no services or capabilities.
#pragma once

#include <vector>

#include "session/plugin_parts.h"

namespace nivra::pathscout {

class Application {
 public:
  // [PathScoutController]
  static std::vector<ControllerClass> controllers();
  // PathScoutPluginAction
  static PluginActionClass pluginAction();
};

}  // namespace nivra::pathscout
