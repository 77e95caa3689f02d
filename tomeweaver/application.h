// The program's parts as the entry point hands them to the plug-in client. The
// program declares no services or capabilities.
#pragma once

#include <memory>
#include <vector>

#include "session/action_handler.h"
#include "session/plugin_parts.h"

namespace nivra::tomeweaver {

class Application {
 public:
  // [TomeWeaverController]
  static std::vector<ControllerClass> controllers();
  // TomeWeaverPluginAction
  static PluginActionClass pluginAction();
  // ConnectHandler
  static std::shared_ptr<IConnectHandler> connectHandler();
  // TomeWeaverClientActionHandler
  static std::shared_ptr<IActionHandler> actionHandler();
};

}  // namespace nivra::tomeweaver
